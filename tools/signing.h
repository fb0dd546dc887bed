#pragma once
// Ed25519 signatures as minisign makes them, through libsodium: key pairs,
// a secret key sealed with a password (scrypt, and a BLAKE2b checksum that
// tells a wrong password), files hashed as they stream by, and the two
// signatures of a signature file. Secrets are wiped when their objects go.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/minisign_format.h"

constexpr size_t PrehashSize = 64;  // BLAKE2b-512
// minisign reads a password into 1024 bytes, its line end included.
constexpr size_t PasswordMax = 1023;

struct Password {
  char text[PasswordMax + 1] = {};
  size_t size = 0;
  Password() = default;
  ~Password();
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
};

struct SigningKey {
  uint8_t keyId[KeyIdBytes] = {};
  uint8_t secret[SecretKeyBytes] = {};
  SigningKey() = default;
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
};

// scrypt's cost, as stored in the key file.
struct KeyCost {
  uint64_t opsLimit;
  uint64_t memLimit;
};
// minisign's own: about 1 GiB and two seconds.
extern const KeyCost MinisignKeyCost;

// False when libsodium cannot start (no randomness), with the reason.
bool StartSodium(std::string& error);

// A new key pair with a random key id.
void MakeKeyPair(SigningKey& key, PublicKey& publicKey);
PublicKey PublicHalf(const SigningKey& key);

// The key file of `key`: sealed under `password` with `cost` (halved, as
// minisign does, while the memory for it cannot be had), or open when
// `password` is null. False with the reason.
bool SealSecretKey(const SigningKey& key, const Password* password, KeyCost cost,
                   SecretKeyFile& file, std::string& error);

// The key of a key file, with `password` for an encrypted one. False with
// the reason: "wrong password" when the checksum tells so.
bool OpenSecretKey(const SecretKeyFile& file, const Password& password, SigningKey& key,
                   std::string& error);

// BLAKE2b-512 of a regular file, read through a bounded buffer. False with
// the reason.
bool HashFile(const std::string& path, uint8_t (&hash)[PrehashSize], std::string& error);

// A prehashed ("ED") signature of `hash` and its trusted comment.
SignatureFile SignHash(const SigningKey& key, const uint8_t (&hash)[PrehashSize],
                       const std::string& trustedComment);

enum class Verdict {
  Good,
  OtherKey,        // the signature's key id is not the public key's
  FileDiffers,     // the signature does not match the bytes signed
  CommentDiffers,  // the trusted comment does not match its signature
};
// `message` is what the signature covers: the hash of the file for a
// prehashed signature, the file itself for a legacy one.
Verdict CheckSignature(const SignatureFile& signature, const PublicKey& key, const uint8_t* message,
                       size_t size);

#pragma once
// The three files of minisign's published format: a public key and a secret
// key (a comment line, then one line of base64) and a signature (a comment
// line, the signature in base64, the trusted comment, and the signature of
// that comment). Reading takes outside bytes: every line, length and field is
// checked, and an error names what the file is instead when that can be told
// (an OpenSSH key, the other key of a pair, a signature). Nothing here
// derives a key or checks a signature; tools/signing.h does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t KeyIdBytes = 8;
constexpr size_t PublicKeyBytes = 32;
// Ed25519's seed and public half, as libsodium keeps a secret key.
constexpr size_t SecretKeyBytes = 64;
constexpr size_t SignatureBytes = 64;
constexpr size_t SaltBytes = 32;
constexpr size_t ChecksumBytes = 32;
// The part of a secret key file that a password encrypts: key id, key,
// checksum.
constexpr size_t SealedBytes = KeyIdBytes + SecretKeyBytes + ChecksumBytes;
// The longest trusted comment minisign reads back (its line buffer of 8192
// bytes holds the prefix and the line end too).
constexpr size_t TrustedCommentMax = 8173;
// Key and signature files are a few hundred bytes; a trusted comment makes a
// signature at most about 9 KB.
constexpr size_t MinisignFileMax = 64 * 1024;

struct PublicKey {
  uint8_t keyId[KeyIdBytes] = {};
  uint8_t key[PublicKeyBytes] = {};
};

struct SecretKeyFile {
  std::string comment;     // the untrusted comment, without its prefix
  bool encrypted = false;  // "Sc": scrypt; else no key derivation ("\0\0")
  uint8_t salt[SaltBytes] = {};
  uint64_t opsLimit = 0;
  uint64_t memLimit = 0;
  // Key id, secret key, checksum; XORed with scrypt's stream when encrypted.
  uint8_t sealed[SealedBytes] = {};
};

struct SignatureFile {
  std::string untrustedComment;  // without its prefix
  // "ED": signed is the BLAKE2b-512 hash of the file; "Ed" (legacy): the
  // file itself.
  bool prehashed = true;
  uint8_t keyId[KeyIdBytes] = {};
  uint8_t signature[SignatureBytes] = {};
  std::string trustedComment;  // without its prefix
  // Over `signature` followed by `trustedComment`.
  uint8_t globalSignature[SignatureBytes] = {};
};

// Each false with the reason in `error`, a phrase that follows the file's
// name ("FILE: is an OpenSSH private key, not a minisign secret key").
bool ReadPublicKeyFile(std::string_view text, PublicKey& key, std::string& error);
// The key's base64 line alone, as minisign -P takes it.
bool ReadPublicKeyBase64(std::string_view base64, PublicKey& key, std::string& error);
bool ReadSecretKeyFile(std::string_view text, SecretKeyFile& key, std::string& error);
bool ReadSignatureFile(std::string_view text, SignatureFile& signature, std::string& error);

std::string PublicKeyBase64(const PublicKey& key);
std::string PublicKeyFileText(const PublicKey& key);
std::string SecretKeyFileText(const SecretKeyFile& key);
std::string SignatureFileText(const SignatureFile& signature);

// The key id as minisign shows it: 16 hexadecimal digits of the id read as
// a little-endian number.
std::string KeyIdText(const uint8_t (&keyId)[KeyIdBytes]);

// A comment fit for a comment line of `limit` bytes at most: false, with
// the reason, when it holds a line break or a zero byte or is longer.
bool CheckCommentLine(std::string_view comment, size_t limit, std::string& error);

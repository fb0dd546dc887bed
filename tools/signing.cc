/*
 * Does the cryptography behind the signing commands with libsodium, working on structs and leaving
 * their text form to others. SealSecretKey and OpenSecretKey mirror each other: id, key and
 * checksum are laid into one block, which is XORed with a scrypt stream when there is a password.
 * SignHash and CheckSignature mirror each other too, sharing CommentSigned so that both cover the
 * same bytes with the second signature. StartSodium has to succeed before the rest is used.
 */
#include "tools/signing.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/file_util.h"

const KeyCost MinisignKeyCost = {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE,
                                 crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE};

// sodium_memzero is used because a plain memset before an object's end may be dropped by the
// optimizer.
Password::~Password() { sodium_memzero(text, sizeof text); }

SigningKey::~SigningKey() { sodium_memzero(secret, sizeof secret); }

namespace {

// The sealed block holds the key id, the secret key and the checksum, in this order.
constexpr size_t ChecksumAt = KeyIdBytes + SecretKeyBytes;

// The key id and the key, then their checksum: BLAKE2b-256 of the
// algorithm, the id and the key.
void Checksum(const uint8_t (&plain)[SealedBytes], uint8_t (&checksum)[ChecksumBytes]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, ChecksumBytes);
  // The algorithm's two letters are hashed although they are not in the block, so the checksum
  // covers them as well.
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
  // Stops short of the checksum field, so SealSecretKey can call this before that field is filled.
  crypto_generichash_update(&state, plain, KeyIdBytes + SecretKeyBytes);
  crypto_generichash_final(&state, checksum, ChecksumBytes);
}

// XORs scrypt's stream over the sealed part, both ways the same.
bool Derive(const Password& password, const uint8_t (&salt)[SaltBytes], uint64_t opsLimit,
            uint64_t memLimit, uint8_t (&stream)[SealedBytes]) {
  // The same password, salt and limits give the same stream, which is why the key file has to
  // store salt and limits. It fails when the memory cannot be had.
  return crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.text, password.size,
                                            salt, opsLimit, static_cast<size_t>(memLimit)) == 0;
}

// Its own inverse, so sealing and opening share it: 0x5A with stream byte 0x0F gives 0x55, and
// 0x55 with 0x0F gives 0x5A again.
void Xor(uint8_t (&into)[SealedBytes], const uint8_t (&stream)[SealedBytes]) {
  for (size_t i = 0; i < SealedBytes; ++i) into[i] ^= stream[i];
}

std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

bool StartSodium(std::string& error) {
  // sodium_init gives 1 when it has already run, so calling this again is harmless. Only a
  // negative result is a failure.
  if (sodium_init() >= 0) return true;
  error = "libsodium cannot start (no source of randomness?)";
  return false;
}

void MakeKeyPair(SigningKey& key, PublicKey& publicKey) {
  // The id is random and not derived from the key. Both halves carry the same one, which lets
  // CheckSignature tell a different key from a bad signature.
  randombytes_buf(key.keyId, sizeof key.keyId);
  crypto_sign_keypair(publicKey.key, key.secret);
  std::memcpy(publicKey.keyId, key.keyId, KeyIdBytes);
}

PublicKey PublicHalf(const SigningKey& key) {
  PublicKey half;
  std::memcpy(half.keyId, key.keyId, KeyIdBytes);
  // An Ed25519 secret key in libsodium's form ends with its public key, so this needs no new
  // computation.
  crypto_sign_ed25519_sk_to_pk(half.key, key.secret);
  return half;
}

bool SealSecretKey(const SigningKey& key, const Password* password, KeyCost cost,
                   SecretKeyFile& file, std::string& error) {
  // Starts from a fresh struct, so nothing of an earlier key stays in it. Without a password, salt
  // and limits keep their defaults.
  file = SecretKeyFile();
  file.encrypted = password != nullptr;
  file.comment = file.encrypted ? "zendrak encrypted secret key" : "zendrak unencrypted secret key";
  uint8_t plain[SealedBytes];
  std::memcpy(plain, key.keyId, KeyIdBytes);
  std::memcpy(plain + KeyIdBytes, key.secret, SecretKeyBytes);
  uint8_t checksum[ChecksumBytes];
  Checksum(plain, checksum);
  std::memcpy(plain + ChecksumAt, checksum, ChecksumBytes);
  if (file.encrypted) {
    randombytes_buf(file.salt, sizeof file.salt);
    uint8_t stream[SealedBytes];
    // Both limits are halved together on each failure: 1024 MiB, then 512, then 256, until the
    // memory is granted or one falls below libsodium's minimum. The salt stays the same
    // throughout.
    while (!Derive(*password, file.salt, cost.opsLimit, cost.memLimit, stream)) {
      cost.opsLimit /= 2;
      cost.memLimit /= 2;
      if (cost.opsLimit < crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN ||
          cost.memLimit < crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN) {
        sodium_memzero(plain, sizeof plain);
        error = "cannot derive a key from the password: not even " +
                MiB(crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN) + " of memory to be had";
        return false;
      }
    }
    // The cost that worked is stored, not the one asked for, since OpenSecretKey must derive with
    // exactly this.
    file.opsLimit = cost.opsLimit;
    file.memLimit = cost.memLimit;
    Xor(plain, stream);
    sodium_memzero(stream, sizeof stream);
  }
  std::memcpy(file.sealed, plain, SealedBytes);
  sodium_memzero(plain, sizeof plain);
  return true;
}

bool OpenSecretKey(const SecretKeyFile& file, const Password& password, SigningKey& key,
                   std::string& error) {
  uint8_t plain[SealedBytes];
  std::memcpy(plain, file.sealed, SealedBytes);
  if (file.encrypted) {
    uint8_t stream[SealedBytes];
    if (!Derive(password, file.salt, file.opsLimit, file.memLimit, stream)) {
      // Opening cannot halve the cost as sealing does: another limit would give another stream and
      // look like a wrong password.
      error = "cannot derive the key from the password: its cost (" + MiB(file.memLimit) +
              " of memory) cannot be had";
      return false;
    }
    Xor(plain, stream);
    sodium_memzero(stream, sizeof stream);
  }
  uint8_t checksum[ChecksumBytes];
  Checksum(plain, checksum);
  // With a wrong password the XOR yields noise, so this comparison is what detects it.
  // sodium_memcmp takes the same time wherever the bytes differ.
  bool matches = sodium_memcmp(checksum, plain + ChecksumAt, ChecksumBytes) == 0;
  // minisign writes no checksum into a key without a password.
  bool none = sodium_is_zero(plain + ChecksumAt, ChecksumBytes) == 1;
  bool ok = true;
  // A missing checksum is accepted below for an open key alone. In an encrypted file a mismatch is
  // refused whatever the field holds.
  if (!matches && file.encrypted) {
    error = "wrong password (the key's checksum does not match; or the file is damaged)";
    ok = false;
  } else if (!matches && !none) {
    error = "is damaged: the key's checksum does not match";
    ok = false;
  } else {
    // The public half libsodium signs with must be the one of the seed.
    uint8_t publicHalf[PublicKeyBytes];
    uint8_t again[SecretKeyBytes];
    // Rebuilds the whole secret key from the seed at its front and compares it with the stored
    // one. Signing with a public half that does not fit the seed could give the secret away.
    crypto_sign_seed_keypair(publicHalf, again, plain + KeyIdBytes);
    if (sodium_memcmp(again, plain + KeyIdBytes, SecretKeyBytes) != 0) {
      error = "is damaged: its secret key and the public half it holds do not belong together";
      ok = false;
    }
    sodium_memzero(again, sizeof again);
  }
  // `key` is written only after all checks have passed, so a failure leaves it as it was.
  if (ok) {
    std::memcpy(key.keyId, plain, KeyIdBytes);
    std::memcpy(key.secret, plain + KeyIdBytes, SecretKeyBytes);
  }
  sodium_memzero(plain, sizeof plain);
  return ok;
}

bool HashFile(const std::string& path, uint8_t (&hash)[PrehashSize], std::string& error) {
  uint64_t size = 0;
  int fd = OpenRegularFile(path, UINT64_MAX, size, error);
  if (fd < 0) return false;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, PrehashSize);
  // Read in pieces of 64 KiB, so memory use does not grow with the file.
  std::vector<uint8_t> buffer(size_t{1} << 16);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  crypto_generichash_final(&state, hash, PrehashSize);
  return true;
}

namespace {

// The signature and the trusted comment, as the global signature covers
// them.
std::vector<uint8_t> CommentSigned(const SignatureFile& signature) {
  std::vector<uint8_t> bytes(signature.signature, signature.signature + SignatureBytes);
  bytes.insert(bytes.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  return bytes;
}

}  // namespace

SignatureFile SignHash(const SigningKey& key, const uint8_t (&hash)[PrehashSize],
                       const std::string& trustedComment) {
  SignatureFile signature;
  signature.untrustedComment = "signature from zendrak secret key";
  signature.prehashed = true;
  std::memcpy(signature.keyId, key.keyId, KeyIdBytes);
  crypto_sign_detached(signature.signature, nullptr, hash, PrehashSize, key.secret);
  signature.trustedComment = trustedComment;
  // Must follow the two fields above, since it reads both. Covering the signature too ties the
  // comment to it, so a comment cannot be moved to another signature.
  std::vector<uint8_t> both = CommentSigned(signature);
  crypto_sign_detached(signature.globalSignature, nullptr, both.data(), both.size(), key.secret);
  return signature;
}

Verdict CheckSignature(const SignatureFile& signature, const PublicKey& key, const uint8_t* message,
                       size_t size) {
  // The id is compared first, so that a different key is reported as such and not as a changed
  // file. It proves nothing by itself: the signature checks below do.
  if (std::memcmp(signature.keyId, key.keyId, KeyIdBytes) != 0) return Verdict::OtherKey;
  if (crypto_sign_verify_detached(signature.signature, message, size, key.key) != 0)
    return Verdict::FileDiffers;
  // Reached with the first signature already good, so a failure here points to the comment or its
  // own signature.
  std::vector<uint8_t> both = CommentSigned(signature);
  if (crypto_sign_verify_detached(signature.globalSignature, both.data(), both.size(), key.key) !=
      0)
    return Verdict::CommentDiffers;
  return Verdict::Good;
}

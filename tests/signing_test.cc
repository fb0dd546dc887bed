// The secret key file: a wrong password told by the checksum, a damaged key
// refused rather than signing with it, minisign's unencrypted keys (which
// carry no checksum) taken. Keys here are sealed at scrypt's least cost.

#include "tools/signing.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/table_rows.h"

namespace {

// Makes a fresh key pair, seals it into a SecretKeyFile in memory and opens it again, comparing
// the keys or the reason for a refusal. One test seals with a password and tries right and wrong
// ones; the parameterized one seals without, changes chosen bytes and then opens. StartSodium
// comes first in both, before any key is made.
const KeyCost Cheap = {32768, 16 << 20};

// The length lives in size and no terminator is written. The text must fit the password's buffer,
// as nothing here checks it.
void Set(Password& password, const std::string& text) {
  std::memcpy(password.text, text.data(), text.size());
  password.size = text.size();
}

TEST(SecretKey, OpensWithItsPasswordOnly) {
  std::string why;
  ASSERT_TRUE(StartSodium(why)) << why;
  SigningKey key;
  PublicKey publicKey;
  MakeKeyPair(key, publicKey);
  Password right, wrong, none;
  Set(right, "correct horse");
  // One letter short of the right one, so a comparison of only the common part would be caught.
  Set(wrong, "correct hors");
  SecretKeyFile file;
  ASSERT_TRUE(SealSecretKey(key, &right, Cheap, file, why)) << why;
  EXPECT_TRUE(file.encrypted);
  // OpenSecretKey is given no cost, so the file has to carry it.
  EXPECT_EQ(file.opsLimit, Cheap.opsLimit);
  // Sealed means no byte of the key is there in the clear.
  EXPECT_EQ(memmem(file.sealed, SealedBytes, key.secret, 8), nullptr);

  // The password never set must fail like the near miss, with the same message: the checksum
  // cannot tell a wrong password from damage.
  for (const Password* p : {&wrong, &none}) {
    SigningKey opened;
    EXPECT_FALSE(OpenSecretKey(file, *p, opened, why));
    EXPECT_EQ(why, "wrong password (the key's checksum does not match; or the file is damaged)");
  }
  SigningKey opened;
  ASSERT_TRUE(OpenSecretKey(file, right, opened, why)) << why;
  EXPECT_EQ(std::memcmp(opened.secret, key.secret, SecretKeyBytes), 0);
  EXPECT_EQ(std::memcmp(opened.keyId, key.keyId, KeyIdBytes), 0);
  // The public half is taken from the opened key, so this ties it to the pair made at the start.
  EXPECT_EQ(std::memcmp(PublicHalf(opened).key, publicKey.key, PublicKeyBytes), 0);
}

struct Damage {
  const char* label;
  // Changes the sealed file in place, between sealing and opening.
  std::function<void(SecretKeyFile&)> apply;
  const char* error;  // empty: it opens
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

// The byte ranges of the sealed part.
constexpr size_t SeedAt = KeyIdBytes;
// The secret key is a 32-byte seed followed by the 32-byte public key, so offset 31 from here is
// its last byte.
constexpr size_t PublicHalfAt = KeyIdBytes + 32;
constexpr size_t ChecksumAt = KeyIdBytes + SecretKeyBytes;

// All zero bytes stand for a checksum that was never written, which opening accepts.
void NoChecksum(SecretKeyFile& f) { std::memset(f.sealed + ChecksumAt, 0, ChecksumBytes); }

class UnencryptedKey : public testing::TestWithParam<Damage> {};

TEST_P(UnencryptedKey, Opens) {
  const Damage& d = GetParam();
  std::string why;
  ASSERT_TRUE(StartSodium(why)) << why;
  SigningKey key;
  PublicKey publicKey;
  MakeKeyPair(key, publicKey);
  SecretKeyFile file;
  // With no password the sealed part stays in the clear, so the offsets above hit the intended
  // fields.
  ASSERT_TRUE(SealSecretKey(key, nullptr, Cheap, file, why)) << why;
  EXPECT_FALSE(file.encrypted);
  d.apply(file);
  SigningKey opened;
  Password none;
  bool ok = OpenSecretKey(file, none, opened, why);
  EXPECT_EQ(ok, *d.error == 0) << why;
  if (!ok) {
    EXPECT_EQ(why, d.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AsWrittenOrDamaged, UnencryptedKey,
    testing::Values(
        Damage{"AsWritten", [](SecretKeyFile&) {}, ""},
        Damage{"WithoutAChecksumAsMinisignWritesIt", NoChecksum, ""},
        Damage{"ChecksumDamaged", [](SecretKeyFile& f) { f.sealed[ChecksumAt + 5] ^= 1; },
               "is damaged: the key's checksum does not match"},
        Damage{"SeedDamaged", [](SecretKeyFile& f) { f.sealed[SeedAt + 3] ^= 0x40; },
               "is damaged: the key's checksum does not match"},
        Damage{"SeedDamagedWithoutAChecksum",
               [](SecretKeyFile& f) {
                 // The checksum has to go first, or it would report the damage and the comparison
                 // of the two halves would go untested.
                 NoChecksum(f);
                 f.sealed[SeedAt] ^= 0x80;
               },
               "is damaged: its secret key and the public half it holds do not belong together"},
        Damage{"PublicHalfDamagedWithoutAChecksum",
               [](SecretKeyFile& f) {
                 NoChecksum(f);
                 // Flipping a bit changes the byte whatever the random key holds; storing a fixed
                 // value might not.
                 f.sealed[PublicHalfAt + 31] ^= 2;
               },
               "is damaged: its secret key and the public half it holds do not belong together"}),
    NamedBy(&Damage::label));

}  // namespace

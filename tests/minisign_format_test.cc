// The readers of minisign's files take the base64 alphabet only: libsodium
// 1.0.18's decoder takes some bytes above 127 for letters (a signed char
// slips through its comparisons), so that a line with such bytes would
// stand for a key.

#include "tools/minisign_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MinisignFormat, TakesTheBase64AlphabetOnly) {
  PublicKey key;
  std::string why;
  const std::string line = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  ASSERT_TRUE(ReadPublicKeyBase64(line, key, why)) << why;
  // 0xAD decoded as 'A' before the alphabet was checked.
  std::string odd = line;
  odd[20] = static_cast<char>(0xAD);
  EXPECT_FALSE(ReadPublicKeyBase64(odd, key, why));
  EXPECT_EQ(why, "is not base64, not a minisign public key");
  EXPECT_FALSE(ReadPublicKeyFile("untrusted comment: k\n" + odd + "\n", key, why));
  EXPECT_EQ(why, "is damaged: its key line is not base64 (not a whole minisign public key)");
}

}  // namespace

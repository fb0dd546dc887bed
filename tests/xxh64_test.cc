// XXH64 against Debian's xxhsum, over the lengths where the algorithm
// changes path (below 4, 8, 32 bytes, whole and partial stripes), fed at
// once and in pieces of every awkward size.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/xxh64.h"
#include "tests/support/tool_runner.h"

namespace {

const char XxhSum[] = "/usr/bin/xxhsum";

// A xorshift generator with a fixed start, so equal lengths give equal bytes and the test can
// rebuild the data it wrote to disk. The start must not be zero, which would stay zero.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 2463534242u;
  for (uint8_t& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

std::string Hex(uint64_t v) {
  // Sixteen digits and the terminator; the zero padding matches the fixed width xxhsum prints.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
  return out;
}

TEST(Xxh64, KnownValues) {
  EXPECT_EQ(Xxh64(nullptr, 0), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(Xxh64(reinterpret_cast<const uint8_t*>("abc"), 3), 0x44BC2CF5AD770999ull);
}

TEST(Xxh64, AgreesWithXxhsumAtEveryLengthAndSplit) {
  ASSERT_TRUE(FileExists(XxhSum))
      << "xxhsum is missing (scripts/install-deps.sh installs the xxhash package)";
  TempDir dir;
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {95, 96, 97, 127, 128, 129, 1000, 8191, 8192, 8193, 1 << 20})
    lengths.push_back(n);
  std::vector<std::string> argv = {XxhSum, "-H64"};
  for (size_t n : lengths) {
    std::string path = dir / ("p" + std::to_string(n));
    WriteBytes(path, Pattern(n));
    // One xxhsum run hashes all files. Its output has a line for each in argument order, so the
    // lines are later matched to lengths by position.
    argv.push_back(path);
  }
  CommandResult r = RunCommand(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t at = 0;
  for (size_t n : lengths) {
    size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string expected = r.out.substr(at, 16);
    at = end + 1;
    std::vector<uint8_t> data = Pattern(n);
    EXPECT_EQ(Hex(Xxh64(data.data(), data.size())), expected) << n << " bytes at once";
    for (size_t piece : {1, 3, 7, 31, 32, 33, 4096}) {
      Xxh64State s;
      Xxh64Begin(s);
      // The last piece is cut to what is left: 70 bytes in pieces of 32 go in as 32, 32 and 6. For
      // length 0 nothing is added.
      for (size_t i = 0; i < n; i += piece) Xxh64Add(s, data.data() + i, std::min(piece, n - i));
      EXPECT_EQ(Hex(Xxh64Digest(s)), expected) << n << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace

// Reading the installer file through one buffer with the position kept in
// memory: every pattern of seeks and reads gives the bytes at that place,
// across the buffer's edges and the file's end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/archive_file.h"
#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

constexpr int64_t Kib = 1024;

struct Step {
  int64_t seek;  // -1: read on from where the last read ended
  uint32_t count;
};

// The steps of a row share one open file, so what an earlier step left in the buffer is there for
// the later ones.
struct ReadRow {
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const ReadRow& c, std::ostream* os) { *os << c.name; }

class PlatformReadTest : public testing::TestWithParam<ReadRow> {};

TEST_P(PlatformReadTest, GivesTheBytesAtThePosition) {
  // 204817 bytes, no multiple of 8192: the first row reads 25 full blocks (204800 bytes) and its
  // 26th step must return only the 17 left.
  const int64_t size = 200 * Kib + 17;
  const std::vector<uint8_t> bytes = Noise(static_cast<size_t>(size), 3);
  TempDir dir;
  WriteBytes(dir / "f", bytes);
  PlatformFile file;
  ASSERT_TRUE(PlatformOpenReadOnly(file, (dir / "f").c_str()));
  EXPECT_EQ(PlatformFileSize(file), size);
  int64_t pos = 0;
  for (const Step& step : GetParam().steps) {
    if (step.seek >= 0) {
      ASSERT_TRUE(PlatformSeek(file, step.seek));
      pos = step.seek;
    }
    EXPECT_EQ(PlatformPosition(file), pos);
    // One byte more than asked for, all preset to 0xEE: a read that writes past its count changes
    // got[n], and a count of 0 still has a valid buffer.
    std::vector<uint8_t> got(step.count + 1, 0xEE);
    uint32_t n = PlatformRead(file, got.data(), step.count);
    // A seek beyond the end succeeds and the read there gives 0. At 200 KiB a request for 8192
    // gives 17, and at 300 KiB a request for 10 gives 0.
    int64_t expected = pos >= size ? 0 : std::min<int64_t>(step.count, size - pos);
    ASSERT_EQ(n, expected) << "at " << pos;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + pos)) << "at " << pos;
    EXPECT_EQ(got[n], 0xEE) << "nothing beyond the count";
    pos += n;
    EXPECT_EQ(PlatformPosition(file), pos);
  }
  PlatformClose(file);
}

const ReadRow ReadRows[] = {
    {"blocks_of_8_KiB_to_the_end",
     {{0, 8192},  {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192},
      {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192},
      {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192},
      {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}, {-1, 8192}}},
    {"a_read_across_the_buffer_edge", {{64 * Kib - 5, 10}, {-1, 3}}},
    {"header_body_and_seek_past_a_record",
     {{100, 8}, {-1, 5}, {-1, 40}, {70 * Kib, 8}, {-1, 8192}}},
    {"back_into_what_was_read", {{1000, 8192}, {500, 100}, {1000, 8192}}},
    {"back_before_the_buffer", {{100 * Kib, 8}, {10, 8}, {100 * Kib, 8}}},
    {"larger_than_the_buffer", {{3, 100 * Kib}, {-1, 8}, {0, 150 * Kib}}},
    {"the_trailer_then_the_start", {{200 * Kib + 7, 10}, {0, 10}}},
    {"the_end_and_beyond", {{200 * Kib, 8192}, {-1, 8192}, {300 * Kib, 10}}},
    {"nothing", {{5, 0}, {-1, 8}}},
};

INSTANTIATE_TEST_SUITE_P(Patterns, PlatformReadTest, testing::ValuesIn(ReadRows),
                         NamedBy(&ReadRow::name));

// A file opened under the number of one just closed reads its own bytes,
// not what the other left in the buffer.
TEST(PlatformRead, AFileReopenedUnderTheSameNumberReadsItsOwnBytes) {
  TempDir dir;
  // Different seeds give the two files different bytes, so leftovers of a cannot pass for b's
  // content.
  WriteBytes(dir / "a", Noise(1000, 1));
  WriteBytes(dir / "b", Noise(1000, 2));
  PlatformFile a, b;
  ASSERT_TRUE(PlatformOpenReadOnly(a, (dir / "a").c_str()));
  uint8_t got[16];
  ASSERT_EQ(PlatformRead(a, got, 16), 16u);
  PlatformClose(a);
  // POSIX hands out the lowest free descriptor number, so closing a first is what lets b get the
  // same one.
  ASSERT_TRUE(PlatformOpenReadOnly(b, (dir / "b").c_str()));
  ASSERT_EQ(PlatformRead(b, got, 16), 16u);
  std::vector<uint8_t> expected = Noise(1000, 2);
  EXPECT_TRUE(std::equal(got, got + 16, expected.begin()));
  // A negative position is refused, and b is still open to be closed normally.
  EXPECT_FALSE(PlatformSeek(b, -1));
  PlatformClose(b);
}

}  // namespace

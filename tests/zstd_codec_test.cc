// The zstd codec: the encoder's frames decode back to their input through the
// installer's decoder, in blocks of any size, in the memory it reserved and
// without allocating; the frame's bytes do not depend on the number of
// workers; the decoder refuses, by its own rules, every frame other than the
// one declared, and never hands out bytes of a frame that breaks off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "codec/zstd_decoder.h"
#include "codec/zstd_encoder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/table_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like bytes that compress, with a long repeat far back.
Bytes Sample(size_t n, unsigned seed = 7) {
  // The fixed seed makes the sample, and with it each frame, the same in every run.
  std::mt19937 rng(seed);
  const char* words[] = {"struct ", "int ", "return ", "const ", "#include <",
                         "void ",   "\n",   "{",       "}"};
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 9];
    b.insert(b.end(), w, w + std::strlen(w));
    if (rng() % 5 == 0) b.push_back(static_cast<uint8_t>('a' + rng() % 26));
  }
  // The loop stops at or past n, usually inside a word, so the surplus is cut off here.
  b.resize(n);
  return b;
}

Bytes Encode(const Bytes& in, ZstdEncoderSettings s, size_t piece = 4096,
             int* windowLog = nullptr) {
  // Set from the input whatever the caller passed, which is why the callers leave the size at 0.
  // It must be in place before the encoder is built from the settings.
  s.size = in.size();
  Bytes out;
  ZstdStreamEncoder e(s, [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
  for (size_t at = 0; at < in.size(); at += piece)
    EXPECT_TRUE(e.Add(in.data() + at, std::min(piece, in.size() - at))) << e.Error();
  EXPECT_TRUE(e.Finish()) << e.Error();
  if (windowLog) *windowLog = e.FrameWindowLog();
  return out;
}

// The state behind ReadFeed: the frame, how far it has been read, and the most one call may
// return, so a test can force short reads.
struct Feed {
  const Bytes* bytes = nullptr;
  size_t pos = 0;
  size_t chunk = 0;
};

size_t ReadFeed(void* context, uint8_t* buffer, size_t size) {
  Feed& f = *static_cast<Feed*>(context);
  // Zero comes out when the frame is used up, and that is how the decoder learns of the end. The
  // copy is skipped then, because an empty vector may have a null data pointer, which memcpy must
  // not get even for no bytes.
  size_t n = std::min({size, f.chunk, f.bytes->size() - f.pos});
  if (n > 0) std::memcpy(buffer, f.bytes->data() + f.pos, n);
  f.pos += n;
  return n;
}

struct Decoded {
  ZstdStatus status = ZstdStatus::Going;
  Bytes bytes;
  std::string problem;
};

// Decodes a frame to its end or to the first error, and keeps the bytes made up to that point. The
// window and size are what the caller declares, not what the frame says, so a test can make the
// two disagree.
Decoded Decode(ZstdDecoder& d, const Bytes& frame, int windowLog, uint64_t contentSize,
               size_t outBlock = 65536, size_t inChunk = 1 << 20) {
  Feed feed{&frame, 0, inChunk};
  ZstdBeginFrame(d, windowLog, contentSize, ReadFeed, &feed);
  Decoded r;
  Bytes block(outBlock);
  for (;;) {
    size_t made = 0;
    r.status = ZstdDecodeBlock(d, block.data(), block.size(), made);
    r.bytes.insert(r.bytes.end(), block.begin(), block.begin() + static_cast<long>(made));
    if (r.status != ZstdStatus::Going) break;
    // Going promises a full block; only the call that ends the frame or fails may return less.
    EXPECT_EQ(made, block.size());
  }
  if (d.problem) r.problem = d.problem;
  return r;
}

// Holds one reservation for several Decode calls and releases it when a test leaves early too.
struct Reserved {
  ZstdDecoder d;
  explicit Reserved(int windowLog) { EXPECT_TRUE(ZstdReserve(d, windowLog)); }
  ~Reserved() { ZstdRelease(d); }
};

TEST(ZstdCodec, FramesDecodeBackInBlocksOfAnySize) {
  Bytes in = Sample(1 << 20);
  struct Shape {
    int level;
    bool longWindow;
    int workers;
  };
  for (Shape s : {Shape{1, false, 1}, Shape{19, false, 2}, Shape{22, true, 2}}) {
    SCOPED_TRACE(s.level);
    int windowLog = 0;
    Bytes frame = Encode(in, {s.level, s.longWindow, s.workers, 0}, 100000, &windowLog);
    EXPECT_LT(frame.size(), in.size() / 3);
    EXPECT_GE(windowLog, ZstdMinWindowLog);
    EXPECT_LE(windowLog, 20);  // never more than the input needs
    Reserved r(windowLog);
    // Output block and input chunk: large ones, tiny ones, and 4099, which does not divide the
    // decoder's usual powers of two.
    for (auto [out, chunk] : {std::pair<size_t, size_t>{65536, 1 << 20}, {1, 7}, {4099, 131072}}) {
      if (out == 1 && chunk == 7) {
        // A byte at a time for a slice of it: the frame's first 20 KB.
        Bytes small(in.begin(), in.begin() + 20000);
        Bytes f = Encode(small, {s.level, s.longWindow, s.workers, 0});
        // The window log is that of the big frame. It is a limit, so a small frame that needs less
        // still decodes.
        Decoded got = Decode(r.d, f, windowLog, small.size(), out, chunk);
        EXPECT_EQ(got.status, ZstdStatus::FrameEnd) << got.problem;
        EXPECT_TRUE(got.bytes == small);
        continue;
      }
      Decoded got = Decode(r.d, frame, windowLog, in.size(), out, chunk);
      EXPECT_EQ(got.status, ZstdStatus::FrameEnd) << got.problem;
      EXPECT_TRUE(got.bytes == in);
    }
  }
}

TEST(ZstdCodec, TheFrameIsTheSameForAnyNumberOfWorkers) {
  Bytes in = Sample(40 << 20, 3);
  Bytes one = Encode(in, {3, false, 1, 0}, 1 << 20);
  Bytes four = Encode(in, {3, false, 4, 0}, 1 << 20);
  EXPECT_TRUE(one == four);
  // Jobs of 16 MiB: the input makes three, each of a worker's own.
  EXPECT_LT(one.size(), in.size() / 3);
}

TEST(ZstdCodec, DecodingAllocatesNothing) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers' allocator counts nothing";
  Bytes in = Sample(1 << 20);
  int windowLog = 0;
  Bytes frame = Encode(in, {3, false, 1, 0}, 65536, &windowLog);
  // The extra byte keeps the last call from getting an empty buffer. After 16 blocks of 65536 the
  // input's 1 MiB is complete, and a decoder that has yet to report the end still has room.
  Bytes out(in.size() + 1);
  Feed feed{&frame, 0, 1 << 20};
  ZstdDecoder d;
  StartCountingAllocations();
  bool reserved = ZstdReserve(d, windowLog);
  // The reservation is the only allocation allowed. Counting stops before the assertions, as
  // GoogleTest may allocate by itself.
  EXPECT_EQ(StopCountingAllocations(), 1);
  ASSERT_TRUE(reserved);
  size_t total = 0, made = 0;
  ZstdStatus status;
  StartCountingAllocations();
  ZstdBeginFrame(d, windowLog, in.size(), ReadFeed, &feed);
  do {
    status =
        ZstdDecodeBlock(d, out.data() + total, std::min<size_t>(65536, out.size() - total), made);
    total += made;
  } while (status == ZstdStatus::Going);
  EXPECT_EQ(StopCountingAllocations(), 0);
  EXPECT_EQ(status, ZstdStatus::FrameEnd);
  out.resize(total);
  EXPECT_TRUE(out == in);
  ZstdRelease(d);
}

TEST(ZstdCodec, TheReservationIsTheWindowAndLittleMore) {
  for (int w : {10, 17, 23, 27}) {
    size_t size = ZstdReservationSize(w);
    EXPECT_GT(size, size_t{1} << w);
    EXPECT_LT(size, (size_t{1} << w) + (1 << 20)) << w;
  }
  ZstdDecoder d;
  EXPECT_FALSE(ZstdReserve(d, ZstdMaxWindowLog + 1));
  EXPECT_EQ(d.block, nullptr);
  ASSERT_TRUE(ZstdReserve(d, 12));
  uint8_t* block = d.block;
  // A smaller window fits into the block already held, so the pointer must not change.
  EXPECT_TRUE(ZstdReserve(d, 11));  // holds it already
  EXPECT_EQ(d.block, block);
  ZstdRelease(d);
  EXPECT_EQ(d.block, nullptr);
}

// Frames the decoder must refuse, each with what it must say.
struct Refusal {
  const char* label;
  Bytes (*make)(const Bytes& frame);
  int windowLog;      // declared; 0: the frame's own
  // Signed, and cast to unsigned where it is added; the wraparound makes a negative delta
  // subtract.
  int64_t sizeDelta;  // declared content size minus the real one
  const char* problem;
};

Bytes WithMagic(const Bytes& f, uint32_t magic) {
  Bytes b = f;
  // The magic number is stored lowest byte first: 0xFD2FB525 becomes 25 B5 2F FD.
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(magic >> (8 * i));
  return b;
}

// Most rows damage the frame. The last two leave it whole and declare something else: a window of
// 2^12 bytes, or 300001 bytes of content where there are 300000.
const Refusal Refusals[] = {
    {"legacy 0.5", [](const Bytes& f) { return WithMagic(f, 0xFD2FB525u); }, 0, 0,
     "before zstd 0.8"},
    {"legacy 0.7", [](const Bytes& f) { return WithMagic(f, 0xFD2FB527u); }, 0, 0,
     "before zstd 0.8"},
    {"skippable", [](const Bytes& f) { return WithMagic(f, 0x184D2A50u); }, 0, 0,
     "not a zstd frame"},
    {"no frame", [](const Bytes&) { return Bytes{}; }, 0, 0, "holds no zstd frame"},
    {"header cut", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 5); }, 0, 0,
     "inside the zstd frame's header"},
    {"cut short", [](const Bytes& f) { return Bytes(f.begin(), f.end() - 100); }, 0, 0,
     "end before the zstd frame does"},
    {"bytes behind",
     [](const Bytes& f) {
       Bytes b = f;
       b.push_back(0);
       return b;
     },
     0, 0, "bytes follow the zstd frame"},
    {"a second frame",
     [](const Bytes& f) {
       Bytes b = f;
       b.insert(b.end(), f.begin(), f.end());
       return b;
     },
     0, 0, "bytes follow the zstd frame"},
    {"window too large", [](const Bytes& f) { return f; }, 12, 0, "window is larger"},
    {"other size", [](const Bytes& f) { return f; }, 0, 1, "does not decode to the size"},
};

class ZstdRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ZstdRefusal, IsDamagedWithItsReason) {
  const Refusal& c = GetParam();
  Bytes in = Sample(300000);
  int windowLog = 0;
  Bytes frame = c.make(Encode(in, {3, false, 1, 0}, 65536, &windowLog));
  // Room for the largest window, so a refusal comes from the declared values and not from a lack
  // of memory.
  Reserved r(ZstdMaxWindowLog);
  Decoded got = Decode(r.d, frame, c.windowLog ? c.windowLog : windowLog,
                       in.size() + static_cast<uint64_t>(c.sizeDelta));
  EXPECT_EQ(got.status, ZstdStatus::Damaged);
  EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
  // Damaged stays damaged.
  size_t made = 1;
  uint8_t b[16];
  EXPECT_EQ(ZstdDecodeBlock(r.d, b, sizeof b, made), ZstdStatus::Damaged);
  // made was set to 1 before the call, so the decoder must clear it and not just leave it alone.
  EXPECT_EQ(made, 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, ZstdRefusal, testing::ValuesIn(Refusals),
                         NamedBy(&Refusal::label));

TEST(ZstdCodec, AFlippedByteNeverDecodesToTheInput) {
  Bytes in = Sample(200000);
  int windowLog = 0;
  Bytes frame = Encode(in, {19, false, 1, 0}, 65536, &windowLog);
  Reserved r(windowLog);
  std::mt19937 rng(5);
  for (int i = 0; i < 64; ++i) {
    Bytes bad = frame;
    size_t at = rng() % bad.size();
    // Flips a single bit. The fixed seed makes a failing position come up again in the next run.
    bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    Decoded got = Decode(r.d, bad, windowLog, in.size());
    // Damage libzstd cannot see (a literal) changes the bytes; the manifest's
    // checksum of each file finds it.
    EXPECT_FALSE(got.status == ZstdStatus::FrameEnd && got.bytes == in) << at;
  }
}

TEST(ZstdCodec, TheLongWindowIsSizedToTheInput) {
  EXPECT_EQ(ZstdEncoderWindowLog({22, true, 1, 1000}), ZstdMinWindowLog);
  // One byte more than 2^20 no longer fits a window of 20, so the log rounds up to 21. The rows
  // around it show the lower and the upper limit.
  EXPECT_EQ(ZstdEncoderWindowLog({22, true, 1, (1u << 20) + 1}), 21);
  EXPECT_EQ(ZstdEncoderWindowLog({22, true, 1, uint64_t{1} << 34}), ZstdLongMaxWindowLog);
  EXPECT_LE(ZstdEncoderWindowLog({19, false, 1, uint64_t{1} << 34}), 23);
}

TEST(ZstdCodec, TheFastProbeTellsNoiseFromText) {
  std::mt19937 rng(1);
  Bytes noise(65536);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  Bytes text = Sample(65536);
  // Random bytes do not shrink, so the result must not be below the input size, while the text has
  // to come out at less than half.
  EXPECT_GE(ZstdFastCompressedSize(noise.data(), noise.size()), noise.size());
  EXPECT_LT(ZstdFastCompressedSize(text.data(), text.size()), text.size() / 2);
}

}  // namespace

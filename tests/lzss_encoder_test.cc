// The LZSS encoders: every stream decodes back to its input with both
// decoders, is well-formed, and the optimal parse is never longer than the
// greedy one and as short as an exhaustive search says it can be.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "codec/lzss_encoder.h"
#include "codec/lzss_reference.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* readFrom = nullptr;
size_t readPos = 0;
size_t readChunk = LzssBlockSize;
Bytes decoded;

void MemoryReader(uint8_t* buffer, uint16_t& count) {
  size_t n = std::min(readChunk, readFrom->size() - readPos);
  if (n) std::memcpy(buffer, readFrom->data() + readPos, n);
  readPos += n;
  count = static_cast<uint16_t>(n);
}

void MemoryWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  decoded.insert(decoded.end(), buffer, buffer + count);
  written = count;
}

Bytes Decode(void (*decode)(ReadBlockProc, WriteBlockProc), const Bytes& stream, size_t chunk) {
  readFrom = &stream;
  readPos = 0;
  readChunk = chunk;
  decoded.clear();
  decode(MemoryReader, MemoryWriter);
  return decoded;
}

// The stream's structure, read without the decoder: groups of a flag byte
// and up to eight items; the flag bits of missing items are 0; a full last
// group is followed by one 0 flag byte; nothing else follows.
struct Shape {
  bool wellFormed = false;
  std::string problem;
  size_t literals = 0;
  size_t matches = 0;
  uint64_t Bits() const { return 9 * literals + 17 * matches; }
};

Shape ReadShape(const Bytes& s) {
  Shape shape;
  size_t pos = 0;
  bool lastGroupFull = false;
  while (pos < s.size()) {
    uint8_t flags = s[pos++];
    int bit = 0;
    for (; bit < 8 && pos < s.size(); ++bit) {
      if (flags & (1 << bit)) {
        ++shape.literals;
        pos += 1;
      } else {
        if (pos + 2 > s.size()) {
          shape.problem = "match cut off at byte " + std::to_string(pos);
          return shape;
        }
        ++shape.matches;
        pos += 2;
      }
    }
    if (bit < 8 && (flags >> bit) != 0) {
      shape.problem = "flag bits set for missing items";
      return shape;
    }
    lastGroupFull = bit == 8;
  }
  if (lastGroupFull) {
    shape.problem = "full last group without the closing 0 flag byte";
    return shape;
  }
  shape.wellFormed = true;
  return shape;
}

Bytes TextLike(size_t size, uint32_t seed) {
  static const char* words[] = {"int ",    "return ", "struct ", "(void)", "const ", "char* ",
                                "size_t ", "if (",    ") {\n",   "  ",     "}\n",    "#include <",
                                ">\n",     "/* ",     " */\n",   "x",      "y"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

// The inputs drawn from one generator, in the order they were drawn; made
// once, when a test first asks for them.
struct Drawn {
  Bytes longRuns, random, repeatedAt4096, repeatedAt4097, pastTwoSegments;
};

const Drawn& TheDrawn() {
  static const Drawn drawn = [] {
    Drawn d;
    std::mt19937 rng(7);
    while (d.longRuns.size() < 80000)
      d.longRuns.insert(d.longRuns.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
    d.random.resize(100000);
    for (auto& b : d.random) b = static_cast<uint8_t>(rng());
    // The only matches are exactly 4096 back; and 4097 back, none at all.
    for (size_t period : {4096, 4097}) {
      Bytes block(period);
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      Bytes& repeated = period == 4096 ? d.repeatedAt4096 : d.repeatedAt4097;
      for (int i = 0; i < 3; ++i) repeated.insert(repeated.end(), block.begin(), block.end());
    }
    // Across the encoder's segments.
    d.pastTwoSegments = TextLike(2 * LzssEncoderSegmentSize + 5000, 99);
    Bytes& big = d.pastTwoSegments;
    for (size_t i = 0; i < big.size(); i += 1 + rng() % 50) big[i] = static_cast<uint8_t>(rng());
    return d;
  }();
  return drawn;
}

// Made when its test runs: the big ones cost every run of the test program
// otherwise, whichever test it runs.
struct Input {
  std::string name;
  std::function<Bytes()> data;
  bool machinesOwn = false;  // a file of the machine's own: none where it is missing
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.name; }

std::vector<Input> RoundTripInputs() {
  std::vector<Input> inputs;
  for (const char* path : {"/usr/include/stdio.h", "/bin/ls"})
    inputs.push_back({path, [path] { return ReadBytes(path); }, true});
  inputs.push_back({"empty", [] { return Bytes{}; }});
  inputs.push_back({"one byte", [] { return Bytes{0x41}; }});
  inputs.push_back({"one zero byte", [] { return Bytes{0x00}; }});
  inputs.push_back({"zeros", [] { return Bytes(100000, 0); }});
  inputs.push_back({"one value", [] { return Bytes(70000, 0xAB); }});
  inputs.push_back({"abab", [] {
                      Bytes abab(60001);
                      for (size_t i = 0; i < abab.size(); ++i) abab[i] = "ab"[i % 2];
                      return abab;
                    }});
  inputs.push_back({"long runs", [] { return TheDrawn().longRuns; }});
  inputs.push_back({"random bytes", [] { return TheDrawn().random; }});
  inputs.push_back({"random, repeated at 4096", [] { return TheDrawn().repeatedAt4096; }});
  inputs.push_back({"random, repeated at 4097", [] { return TheDrawn().repeatedAt4097; }});
  for (size_t size : {17, 18, 19, 4095, 4096, 4097, 8191, 8192, 8193}) {
    inputs.push_back({"text of " + std::to_string(size),
                      [size] { return TextLike(size, static_cast<uint32_t>(size)); }});
  }
  inputs.push_back({"past two segments", [] { return TheDrawn().pastTwoSegments; }});
  return inputs;
}

class LzssEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LzssReserve()); }
  void TearDown() override { LzssRelease(); }
};

class LzssEncoderRoundTrip : public LzssEncoderTest, public testing::WithParamInterface<Input> {};

TEST_P(LzssEncoderRoundTrip, RoundTripsAndIsNeverLongerThanGreedy) {
  const Bytes data = GetParam().data();
  if (data.empty() && GetParam().machinesOwn)
    GTEST_SKIP() << "no " << GetParam().name << " on this machine";
  SCOPED_TRACE(std::to_string(data.size()) + " bytes");
  Bytes optimal = LzssEncode(data.data(), data.size());
  Bytes greedy = LzssEncodeGreedy(data.data(), data.size());
  EXPECT_LE(optimal.size(), greedy.size());
  for (const Bytes* stream : {&optimal, &greedy}) {
    const char* which = stream == &optimal ? "optimal" : "greedy";
    Shape shape = ReadShape(*stream);
    EXPECT_TRUE(shape.wellFormed) << which << ": " << shape.problem;
    // Flags and items take 9 bits a literal and 17 a match; the stream is
    // that in whole bytes, rounded down, and one flag byte more.
    if (!data.empty()) {
      EXPECT_EQ(stream->size(), shape.Bits() / 8 + 1) << which;
    }
    EXPECT_EQ(Decode(LzssDecode, *stream, LzssBlockSize), data) << which << ", fast decoder";
    size_t odd = data.size() < 10000 ? 1 : 777;
    EXPECT_EQ(Decode(LzssDecodeReference, *stream, odd), data) << which << ", reference decoder";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LzssEncoderRoundTrip, testing::ValuesIn(RoundTripInputs()),
                         NamedBy(&Input::name));

// The size of the pieces given to the encoder.
class LzssEncoderStreaming : public LzssEncoderTest, public testing::WithParamInterface<size_t> {};

TEST_P(LzssEncoderStreaming, StreamingGivesTheSameBytesInPiecesOfAnySize) {
  size_t piece = GetParam();
  Bytes data = TextLike(LzssEncoderSegmentSize + 70000, 3);
  Bytes whole = LzssEncode(data.data(), data.size());
  Bytes out;
  size_t calls = 0;
  LzssStreamEncoder encoder([&](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    ++calls;
  });
  for (size_t i = 0; i < data.size(); i += piece)
    encoder.Add(data.data() + i, std::min(piece, data.size() - i));
  encoder.Finish();
  EXPECT_EQ(out, whole) << "pieces of " << piece;
  EXPECT_GE(calls, 2u) << "output leaves after each segment";
}

// Pieces that end just before, at and behind the segment's end, and
// output taken as it comes.
INSTANTIATE_TEST_SUITE_P(Pieces, LzssEncoderStreaming,
                         testing::Values(size_t{1} << 20, LzssEncoderSegmentSize - 1,
                                         LzssEncoderSegmentSize, size_t{65536}),
                         [](const testing::TestParamInfo<size_t>& row) {
                           return "Of" + std::to_string(row.param) + "Bytes";
                         });

TEST_F(LzssEncoderTest, EmptyInputGivesAnEmptyStream) {
  EXPECT_TRUE(LzssEncode(nullptr, 0).empty());
  EXPECT_TRUE(LzssEncodeGreedy(nullptr, 0).empty());
}

TEST_F(LzssEncoderTest, MatchesUseTheZeroedPrehistory) {
  // 18 zero bytes are one match from the ring as it starts: a flag byte
  // and two match bytes.
  Bytes zeros(18, 0);
  Bytes stream = LzssEncode(zeros.data(), zeros.size());
  ASSERT_EQ(stream.size(), 3u);
  EXPECT_EQ(stream[0], 0x00);
  EXPECT_EQ(Decode(LzssDecode, stream, LzssBlockSize), zeros);
}

TEST_F(LzssEncoderTest, AFullLastGroupIsClosedByAZeroFlagByte) {
  // Eight bytes without repeats: one full group of literals, then the 0 byte.
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes stream = LzssEncode(data.data(), data.size());
  Bytes expected = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00};
  EXPECT_EQ(stream, expected);
}

// The fewest bits any parse can take: every match at every position and
// distance, found by comparing, and the shortest path over them.
uint64_t ExhaustiveBits(const Bytes& data) {
  Bytes ext(LzssRingSize, 0);
  ext.insert(ext.end(), data.begin(), data.end());
  size_t n = data.size();
  std::vector<int> longest(n, 0);
  for (size_t i = 0; i < n; ++i) {
    size_t here = LzssRingSize + i;
    size_t limit = std::min<size_t>(LzssMaxMatch, n - i);
    for (size_t from = here - LzssRingSize; from < here; ++from) {
      size_t len = 0;
      while (len < limit && ext[from + len] == ext[here + len]) ++len;
      if (len >= LzssMinMatch) longest[i] = std::max(longest[i], static_cast<int>(len));
    }
  }
  std::vector<uint64_t> best(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    best[i] = 9 + best[i + 1];
    for (int len = LzssMinMatch; len <= longest[i]; ++len)
      best[i] = std::min(best[i], 17 + best[i + len]);
  }
  return best[0];
}

TEST_F(LzssEncoderTest, OptimalParseIsAsShortAsAnExhaustiveSearch) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    Bytes data(20 + rng() % 300);
    int letters = 2 + round % 3;
    for (auto& b : data) b = static_cast<uint8_t>('a' + rng() % letters);
    Bytes stream = LzssEncode(data.data(), data.size());
    Shape shape = ReadShape(stream);
    ASSERT_TRUE(shape.wellFormed) << shape.problem;
    EXPECT_EQ(shape.Bits(), ExhaustiveBits(data))
        << "round " << round << ", " << data.size() << " bytes";
    EXPECT_EQ(Decode(LzssDecode, stream, LzssBlockSize), data);
  }
}

}  // namespace

// The LZSS decoder through its callbacks: output, and when and how often
// the reader and the writer are called, for the fast decoder and the
// reference one alike; the block reservation; fast against reference on
// many streams, down to what each callback can see of the decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codec/lzss.h"
#include "codec/lzss_encoder.h"
#include "codec/lzss_reference.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/lzss_state.h"
#include "tests/support/scoped_state.h"
#include "tests/support/table_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DecodeProc = void (*)(ReadBlockProc, WriteBlockProc);

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds streams item by item, flags least significant bit first.
struct StreamBuilder {
  Bytes bytes;
  size_t flagAt = 0;
  int items = 8;

  StreamBuilder& Literal(uint8_t c) {
    Item(true);
    bytes.push_back(c);
    return *this;
  }
  StreamBuilder& Literals(const std::string& s) {
    for (char c : s) Literal(static_cast<uint8_t>(c));
    return *this;
  }
  StreamBuilder& Match(unsigned pos, unsigned len, int times = 1) {
    for (int i = 0; i < times; ++i) {
      Item(false);
      bytes.push_back(static_cast<uint8_t>(pos & 0xFF));
      bytes.push_back(static_cast<uint8_t>(((pos >> 4) & 0xF0) | (len - 3)));
    }
    return *this;
  }
  void Item(bool literal) {
    if (items == 8) {
      flagAt = bytes.size();
      bytes.push_back(0);
      items = 0;
    }
    if (literal) bytes[flagAt] |= static_cast<uint8_t>(1 << items);
    ++items;
  }
};

// What the callbacks saw. A reader call records how much it gave; a writer
// call its count, its bytes, and how much input had been handed out then.
// Every writer call, and reader calls now and then (every one would make
// long streams fed a byte at a time slow), also record the decoder's state
// as the callback found it.
struct Event {
  char kind;  // 'R' or 'W'
  unsigned count;
  size_t deliveredBefore;
  Bytes bytes;
  uint64_t state = 0;  // LzssStateDigest, 0 when not taken
  bool operator==(const Event&) const = default;
};

struct Recording {
  Bytes stream;
  std::vector<size_t> chunks;  // reader block sizes, used in turn; the last repeats
  size_t pos = 0;
  size_t nextChunk = 0;
  bool ended = false;
  uint16_t claim = 0;     // when set, what the reader reports instead of the truth
  bool scribble = false;  // the writer overwrites the whole output block when done
  Bytes lastBlock;        // all of the output block at the last writer call
  size_t readerCalls = 0;
  std::vector<Event> events;
  std::vector<std::string> faults;
};
Recording* rec = nullptr;

void RecordingReader(uint8_t* buffer, uint16_t& count) {
  LzssDecoder& d = lzssDecoder;
  if (buffer != d.inputBuffer) rec->faults.push_back("reader not given the input block");
  if (&count != &d.blockCount) rec->faults.push_back("reader count is not blockCount");
  if (rec->ended) rec->faults.push_back("reader called after it gave 0");
  if (d.inputPos < d.inputCount) rec->faults.push_back("reader called with bytes left");
  uint64_t state = rec->readerCalls < 16 || rec->readerCalls % 64 == 0 ? LzssStateDigest() : 0;
  ++rec->readerCalls;
  size_t chunk = rec->chunks.empty()
                     ? LzssBlockSize
                     : rec->chunks[std::min(rec->nextChunk, rec->chunks.size() - 1)];
  ++rec->nextChunk;
  size_t n = std::min(chunk, rec->stream.size() - rec->pos);
  if (n) std::memcpy(buffer, rec->stream.data() + rec->pos, n);
  rec->pos += n;
  rec->ended = n == 0;
  count = rec->claim && n ? rec->claim : static_cast<uint16_t>(n);
  rec->events.push_back({'R', static_cast<unsigned>(n), 0, {}, state});
}

void RecordingWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  LzssDecoder& d = lzssDecoder;
  if (buffer != d.outputBuffer) rec->faults.push_back("writer not given the output block");
  if (&written != &d.blockCount) rec->faults.push_back("writer out-parameter is not blockCount");
  if (count > LzssBlockSize) rec->faults.push_back("writer given more than a block");
  rec->events.push_back({'W', count, rec->pos,
                         Bytes(buffer, buffer + std::min<unsigned>(count, LzssBlockSize)),
                         LzssStateDigest()});
  rec->lastBlock.assign(buffer, buffer + LzssBlockSize);
  if (rec->scribble) std::memset(buffer, 0xEE, LzssBlockSize);
  written = 0xBEEF;  // never looked at
}

Recording Decode(DecodeProc decode, const Bytes& stream, std::vector<size_t> chunks = {},
                 bool scribble = false) {
  Recording r;
  r.stream = stream;
  r.chunks = std::move(chunks);
  r.scribble = scribble;
  if (lzssDecoder.reserved) LzssFillOutputBlock(0x5A);
  rec = &r;
  decode(RecordingReader, RecordingWriter);
  rec = nullptr;
  return r;
}

Bytes Output(const Recording& r) {
  Bytes out;
  for (const Event& e : r.events)
    if (e.kind == 'W') out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  return out;
}

std::vector<unsigned> WriterCounts(const Recording& r) {
  std::vector<unsigned> counts;
  for (const Event& e : r.events)
    if (e.kind == 'W') counts.push_back(e.count);
  return counts;
}

size_t ReaderCalls(const Recording& r) {
  return std::count_if(r.events.begin(), r.events.end(),
                       [](const Event& e) { return e.kind == 'R'; });
}

struct Decoder {
  const char* name;
  DecodeProc decode;
};
const Decoder Decoders[] = {{"fast", LzssDecode}, {"reference", LzssDecodeReference}};

void PrintTo(const Decoder& d, std::ostream* os) { *os << d.name; }

// Blocks with a guard area behind them, so that a write past a block shows
// without the sanitizers too.
constexpr size_t GuardSize = 64;
constexpr uint8_t GuardByte = 0xA5;
std::vector<std::pair<uint8_t*, size_t>> guardedBlocks;

void* GuardedObtain(size_t size) {
  auto* p = static_cast<uint8_t*>(std::malloc(size + GuardSize));
  std::memset(p + size, GuardByte, GuardSize);
  guardedBlocks.push_back({p, size});
  return p;
}

void GuardedGiveBack(void* block, size_t) {
  std::erase_if(guardedBlocks, [&](const auto& b) { return b.first == block; });
  std::free(block);
}

bool GuardsIntact() {
  for (const auto& [p, size] : guardedBlocks)
    for (size_t i = 0; i < GuardSize; ++i)
      if (p[size + i] != GuardByte) return false;
  return true;
}

class LzssDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LzssRelease();
    guarded.emplace(GuardedObtain, GuardedGiveBack);
    ASSERT_TRUE(LzssReserve());
  }
  void TearDown() override {
    EXPECT_TRUE(GuardsIntact()) << "a write past a block";
    LzssRelease();
    guarded.reset();
  }
  std::optional<ScopedLzssBlocks> guarded;
};

// The same for each decoder in turn.
class LzssEachDecoder : public LzssDecoderTest, public testing::WithParamInterface<Decoder> {};

// ---------------------------------------------------------------------------
// One table of streams: output, writer counts and reader calls.

struct StreamCase {
  std::string name;
  Bytes stream;
  std::vector<size_t> chunks;  // empty: blocks of 8192
  Bytes output;
  std::vector<unsigned> writes;
  size_t readerCalls;
  // Input handed out when each writer call came; checked when given.
  std::vector<size_t> deliveredAtWrites = {};
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  const Bytes example = {0x07, 0x41, 0x42, 0x43, 0xEE, 0xF4};
  cases.push_back({"worked example", example, {}, FromString("ABCABCABCA"), {10}, 2});
  cases.push_back(
      {"worked example, a byte per call", example, {1}, FromString("ABCABCABCA"), {10}, 7});
  cases.push_back({"worked example, blocks of 4", example, {4}, FromString("ABCABCABCA"), {10}, 3});
  cases.push_back({"empty stream", {}, {}, {}, {0}, 1});
  cases.push_back({"lone flag byte", {0xFF}, {}, {}, {0}, 2});
  cases.push_back({"half a match", {0x00, 0x00}, {}, {}, {0}, 2});
  cases.push_back({"half a match, a byte per call", {0x00, 0x00}, {1}, {}, {0}, 3});
  cases.push_back(
      {"zeros from the never-written ring", {0x00, 0x00, 0x00}, {}, Bytes(3, 0), {3}, 2});
  cases.push_back({"match reaching the byte it writes",
                   {0x01, 0x78, 0xEE, 0xFF},
                   {},
                   Bytes(19, 0x78),
                   {19},
                   2});
  cases.push_back({"literal cut off after its flag", {0x01}, {}, {}, {0}, 2});
  cases.push_back({"unused flag bits, no items", {0x00}, {}, {}, {0}, 2});

  // 22 literals fill ring indices 4078..4095 and 0..3; a match of 10 from
  // 4090 reads across the ring's end.
  {
    std::string letters = "ABCDEFGHIJKLMNOPQRSTUV";
    StreamBuilder b;
    b.Literals(letters).Match(4090, 10);
    cases.push_back({"ring wrap", b.bytes, {}, FromString(letters + "MNOPQRSTUV"), {32}, 2});
  }
  // "AB", then 4094 zeros copied from a part of the ring that only ever
  // receives zeros, then a match at writePos itself: 4096 back.
  {
    StreamBuilder b;
    b.Literals("AB").Match(2048, 18, 227).Match(2048, 8).Match(4078, 3);
    Bytes out = FromString("AB");
    out.resize(4096, 0);
    out.insert(out.end(), {'A', 'B', 0});
    cases.push_back({"match at distance 4096", b.bytes, {}, out, {4099}, 2});
  }
  // 8191 bytes of 'q' (a literal, then matches one back), then more.
  auto qs = [](StreamBuilder& b) { b.Literal('q').Match(4078, 18, 455); };
  {
    StreamBuilder b;
    qs(b);
    b.Literal('r');
    Bytes out(8191, 'q');
    out.push_back('r');
    cases.push_back({"exactly 8192 bytes", b.bytes, {}, out, {8192, 0}, 2});
    cases.push_back({"exactly 8192 bytes, a byte per call",
                     b.bytes,
                     {1},
                     out,
                     {8192, 0},
                     b.bytes.size() + 1,
                     {b.bytes.size(), b.bytes.size()}});
  }
  {
    StreamBuilder b;
    qs(b);
    b.Literals("rs");
    Bytes out(8191, 'q');
    out.insert(out.end(), {'r', 's'});
    cases.push_back({"8193 bytes", b.bytes, {}, out, {8192, 1}, 2});
    cases.push_back({"8193 bytes, odd blocks", b.bytes, {7, 3, 8191}, out, {8192, 1}, 4});
  }
  {
    // The block fills in the middle of the last match; the writer comes
    // before the next byte is asked for.
    StreamBuilder b;
    qs(b);
    b.Match(4078, 18);
    size_t afterMatch = b.bytes.size();
    b.Literal('z');
    Bytes out(8191 + 18, 'q');
    out.push_back('z');
    cases.push_back({"block full in the middle of a match",
                     b.bytes,
                     {1},
                     out,
                     {8192, 18},
                     b.bytes.size() + 1,
                     {afterMatch, b.bytes.size()}});
  }
  {
    // Three blocks and a bit from a stream of 2978 bytes, read as 1000,
    // 1, 777, 777, 423 and then the end.
    StreamBuilder b;
    b.Literal('x').Match(4078, 18, 1400).Literal('y');
    Bytes out(1 + 18 * 1400, 'x');
    out.push_back('y');
    cases.push_back({"several blocks, odd reader blocks",
                     b.bytes,
                     {1000, 1, 777},
                     out,
                     {8192, 8192, 8192, 626},
                     6});
  }
  return cases;
}

class LzssStreamTable : public LzssDecoderTest,
                        public testing::WithParamInterface<std::tuple<StreamCase, Decoder>> {};

TEST_P(LzssStreamTable, StreamTable) {
  const auto& [c, decoder] = GetParam();
  Recording r = Decode(decoder.decode, c.stream, c.chunks);
  EXPECT_EQ(r.faults, std::vector<std::string>{});
  EXPECT_EQ(Output(r), c.output);
  EXPECT_EQ(WriterCounts(r), c.writes);
  EXPECT_EQ(ReaderCalls(r), c.readerCalls);
  EXPECT_TRUE(r.ended) << "the stream was not read to its end";
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back().kind, 'W') << "the last call is the writer's";
  if (!c.deliveredAtWrites.empty()) {
    std::vector<size_t> delivered;
    for (const Event& e : r.events)
      if (e.kind == 'W') delivered.push_back(e.deliveredBefore);
    EXPECT_EQ(delivered, c.deliveredAtWrites);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LzssStreamTable,
                         testing::Combine(testing::ValuesIn(StreamCases()),
                                          testing::ValuesIn(Decoders)),
                         [](const testing::TestParamInfo<std::tuple<StreamCase, Decoder>>& row) {
                           return RowName(std::get<0>(row.param).name) + "_" +
                                  std::get<1>(row.param).name;
                         });

TEST_P(LzssEachDecoder, EveryStreamStartsFromAZeroedRing) {
  const Decoder& decoder = GetParam();
  // The first stream leaves 'x' at ring index 4078 and beyond.
  EXPECT_EQ(Output(Decode(decoder.decode, {0x01, 0x78, 0xEE, 0xFF})), Bytes(19, 0x78));
  // A match at 4078 in the next one yields zeros.
  Recording second = Decode(decoder.decode, {0x00, 0xEE, 0xF0});
  EXPECT_EQ(Output(second), Bytes(3, 0));
  EXPECT_EQ(WriterCounts(second), std::vector<unsigned>{3});
}

TEST_P(LzssEachDecoder, NoOutputOrInputCarriesOverAStreamCutShort) {
  const Decoder& decoder = GetParam();
  // The first stream ends in the middle of a match and with bytes waiting.
  Decode(decoder.decode, {0x07, 'a', 'b', 'c', 0x00});
  Recording second = Decode(decoder.decode, {0x01, 'z'});
  EXPECT_EQ(Output(second), FromString("z"));
  EXPECT_EQ(ReaderCalls(second), 2u) << "the first byte of every stream comes from a reader call";
}

// A block and five bytes, all literals, a byte per reader call so that
// the reader runs while the last five are made: behind the writer's count
// lies what the block held before, or what the writer left there.
void ExpectTheBlockBehindTheCount(const Decoder& decoder, bool scribble) {
  StreamBuilder b;
  Bytes plain;
  for (size_t i = 0; i < LzssBlockSize + 5; ++i)
    plain.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  for (uint8_t c : plain) b.Literal(c);
  Recording r = Decode(decoder.decode, b.bytes, {1}, scribble);
  ASSERT_EQ(WriterCounts(r), (std::vector<unsigned>{LzssBlockSize, 5}));
  EXPECT_EQ(Output(r), plain);
  Bytes expected(plain.begin() + LzssBlockSize, plain.end());
  if (scribble) {
    expected.resize(LzssBlockSize, 0xEE);
  } else {
    expected.insert(expected.end(), plain.begin() + 5, plain.begin() + LzssBlockSize);
  }
  EXPECT_TRUE(r.lastBlock == expected);
}

TEST_P(LzssEachDecoder, BehindTheWritersCountLiesWhatTheBlockHeldBefore) {
  ExpectTheBlockBehindTheCount(GetParam(), false);
}

TEST_P(LzssEachDecoder, BehindTheWritersCountLiesWhatTheWriterLeftInTheBlock) {
  ExpectTheBlockBehindTheCount(GetParam(), true);
}

TEST_P(LzssEachDecoder, AReaderClaimingMoreThanABlockIsHeldToOne) {
  const Decoder& decoder = GetParam();
  // Two full blocks of literals; the reader fills the block each time but
  // reports 65535.
  StreamBuilder b;
  for (int i = 0; b.bytes.size() < 2 * LzssBlockSize; ++i) b.Literal(static_cast<uint8_t>(i * 7));
  b.bytes.resize(2 * LzssBlockSize);
  Recording honest = Decode(decoder.decode, b.bytes);
  Recording r;
  r.stream = b.bytes;
  r.claim = 0xFFFF;
  rec = &r;
  decoder.decode(RecordingReader, RecordingWriter);
  rec = nullptr;
  EXPECT_EQ(Output(r), Output(honest));
  EXPECT_EQ(ReaderCalls(r), ReaderCalls(honest));
}

// ---------------------------------------------------------------------------
// Reservation.

struct BlockLog {
  std::vector<size_t> obtained;   // sizes, in request order
  std::vector<void*> pointers;    // what each request yielded
  std::vector<size_t> givenBack;  // request numbers, in order
  int failAt = -1;
};
BlockLog* blocks = nullptr;

void* LoggingObtain(size_t size) {
  int index = static_cast<int>(blocks->obtained.size());
  blocks->obtained.push_back(size);
  void* p = index == blocks->failAt ? nullptr : std::malloc(size);
  blocks->pointers.push_back(p);
  return p;
}

void LoggingGiveBack(void* block, size_t size) {
  auto it = std::find(blocks->pointers.begin(), blocks->pointers.end(), block);
  size_t index =
      it == blocks->pointers.end() ? 99 : static_cast<size_t>(it - blocks->pointers.begin());
  blocks->givenBack.push_back(index);
  if (index >= blocks->obtained.size()) return;  // given back twice, or never obtained
  EXPECT_EQ(size, blocks->obtained[index]) << "given back with another size";
  *it = nullptr;  // a second give-back would not be found
  std::free(block);
}

// The blocks obtained and not given back.
size_t Outstanding(const BlockLog& log) {
  return static_cast<size_t>(
      std::count_if(log.pointers.begin(), log.pointers.end(), [](void* p) { return p; }));
}

std::vector<size_t> Sorted(std::vector<size_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class LzssReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LzssRelease();
    LzssStartup();
    logging.emplace(LoggingObtain, LoggingGiveBack);
    blocks = &log;
  }
  void TearDown() override {
    LzssRelease();
    EXPECT_EQ(Outstanding(log), 0u) << "a block never given back";
    logging.reset();
    blocks = nullptr;
  }
  BlockLog log;
  std::optional<ScopedLzssBlocks> logging;
};

const std::vector<size_t> RequestSizes = {8192, 8192, 4113, 8194, 8194, 8706};

// Each field holds a block of its own, obtained with the size it needs; each
// is given back once, with that size (LoggingGiveBack checks it), and none
// twice; a second reservation obtains nothing, a second release gives
// nothing back.
TEST_F(LzssReserveTest, HoldsSixBlocksOfTheirSizesAndGivesEachBackOnce) {
  EXPECT_FALSE(lzssDecoder.reserved);
  ASSERT_TRUE(LzssReserve());
  EXPECT_TRUE(lzssDecoder.reserved);
  ASSERT_EQ(log.obtained.size(), 6u);
  const LzssDecoder& d = lzssDecoder;
  const std::pair<void*, size_t> held[] = {
      {d.inputBuffer, LzssBlockSize},       {d.outputBuffer, LzssBlockSize},
      {d.ring, LzssRingBlockSize},          {d.extraBlock1, LzssExtraBlock1Size},
      {d.extraBlock2, LzssExtraBlock2Size}, {d.extraBlock3, LzssExtraBlock3Size}};
  std::vector<size_t> requests;
  for (const auto& [block, size] : held) {
    auto it = std::find(log.pointers.begin(), log.pointers.end(), block);
    ASSERT_NE(it, log.pointers.end()) << "a block that was not obtained";
    size_t index = static_cast<size_t>(it - log.pointers.begin());
    EXPECT_EQ(log.obtained[index], size);
    requests.push_back(index);
  }
  EXPECT_EQ(Sorted(requests), (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << "a block held twice";

  // Already reserved: nothing changes, and it says so.
  EXPECT_TRUE(LzssReserve());
  EXPECT_EQ(log.obtained.size(), 6u);

  LzssRelease();
  EXPECT_FALSE(lzssDecoder.reserved);
  EXPECT_EQ(Sorted(log.givenBack), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Outstanding(log), 0u);

  LzssRelease();  // not reserved: nothing
  EXPECT_EQ(log.givenBack.size(), 6u);

  // It can be reserved anew.
  EXPECT_TRUE(LzssReserve());
  EXPECT_EQ(log.obtained.size(), 12u);
}

// The order itself, apart from the contract above: the requests go out
// inputBuffer, outputBuffer, ring, extraBlock1, extraBlock2, extraBlock3,
// and the blocks come back inputBuffer, outputBuffer, extraBlock3,
// extraBlock2, extraBlock1, ring.
TEST_F(LzssReserveTest, ObtainsAndGivesBackInTheDecodersOrder) {
  ASSERT_TRUE(LzssReserve());
  EXPECT_EQ(log.obtained, RequestSizes);
  ASSERT_EQ(log.pointers.size(), 6u);
  EXPECT_EQ(lzssDecoder.inputBuffer, log.pointers[0]);
  EXPECT_EQ(lzssDecoder.outputBuffer, log.pointers[1]);
  EXPECT_EQ(lzssDecoder.ring, log.pointers[2]);
  EXPECT_EQ(lzssDecoder.extraBlock1, log.pointers[3]);
  EXPECT_EQ(lzssDecoder.extraBlock2, log.pointers[4]);
  EXPECT_EQ(lzssDecoder.extraBlock3, log.pointers[5]);
  LzssRelease();
  EXPECT_EQ(log.givenBack, (std::vector<size_t>{0, 1, 5, 4, 3, 2}));
}

// The number of the request that fails, from 0.
class LzssReserveFailing : public LzssReserveTest, public testing::WithParamInterface<int> {};

// All or nothing: whichever request fails, every block obtained is given
// back, once, and nothing stays held.
TEST_P(LzssReserveFailing, AFailedRequestGivesBackEveryBlockObtained) {
  int failAt = GetParam();
  log.failAt = failAt;
  EXPECT_FALSE(LzssReserve());
  EXPECT_FALSE(lzssDecoder.reserved);
  EXPECT_EQ(Sorted(log.obtained), Sorted(RequestSizes))
      << "all six are requested before any is tested";
  std::vector<size_t> expected;
  for (size_t i = 0; i < 6; ++i)
    if (static_cast<int>(i) != failAt) expected.push_back(i);
  EXPECT_EQ(Sorted(log.givenBack), expected);
  EXPECT_EQ(Outstanding(log), 0u) << "a block kept after the failure";

  Recording r = Decode(LzssDecode, {0x01, 'a'});
  EXPECT_TRUE(r.events.empty()) << "decoding while not reserved calls nothing";

  LzssRelease();  // not reserved: nothing
  EXPECT_EQ(log.givenBack.size(), expected.size());
  // Nothing of the failure stays in the way of the next reservation.
  log.failAt = -1;
  EXPECT_TRUE(LzssReserve());
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, LzssReserveFailing, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& row) {
                           return "Request" + std::to_string(row.param + 1) + "Fails";
                         });

TEST_F(LzssReserveTest, StartupOnlyMarksTheDecoderNotReserved) {
  ASSERT_TRUE(LzssReserve());
  LzssDecoder held = lzssDecoder;
  LzssStartup();
  EXPECT_FALSE(lzssDecoder.reserved);
  EXPECT_TRUE(log.givenBack.empty());
  // Hand the blocks back through the decoder so that nothing leaks.
  lzssDecoder = held;
  LzssRelease();
  EXPECT_EQ(log.givenBack.size(), 6u);
}

class LzssReserveEachDecoder : public LzssReserveTest,
                               public testing::WithParamInterface<Decoder> {};

TEST_P(LzssReserveEachDecoder, DecodingWhileNotReservedCallsNothing) {
  const Decoder& decoder = GetParam();
  EXPECT_TRUE(Decode(decoder.decode, {0x01, 'a'}).events.empty()) << "before LzssReserve";
  ASSERT_TRUE(LzssReserve());
  EXPECT_EQ(Output(Decode(decoder.decode, {0x01, 'a'})), FromString("a"));
  LzssRelease();
  EXPECT_TRUE(Decode(decoder.decode, {0x01, 'a'}).events.empty()) << "after LzssRelease";
  EXPECT_TRUE(Decode(decoder.decode, {}).events.empty()) << "not even the last writer call";
}

INSTANTIATE_TEST_SUITE_P(Decoders, LzssReserveEachDecoder, testing::ValuesIn(Decoders),
                         NamedBy(&Decoder::name));

// ---------------------------------------------------------------------------
// Decoding allocates nothing.

const Bytes* plainStream = nullptr;
size_t plainPos = 0;
size_t plainOut = 0;

void PlainReader(uint8_t* buffer, uint16_t& count) {
  size_t n = std::min<size_t>(LzssBlockSize, plainStream->size() - plainPos);
  if (n) std::memcpy(buffer, plainStream->data() + plainPos, n);
  plainPos += n;
  count = static_cast<uint16_t>(n);
}
void PlainWriter(uint8_t*, uint16_t count, uint16_t&) { plainOut += count; }

TEST_P(LzssEachDecoder, DecodingAllocatesNothing) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  const Decoder& decoder = GetParam();
  Bytes plain(50000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i * i) >> 5);
  Bytes stream = LzssEncode(plain.data(), plain.size());
  plainStream = &stream;
  plainPos = 0;
  plainOut = 0;
  StartCountingAllocations();
  decoder.decode(PlainReader, PlainWriter);
  EXPECT_EQ(StopCountingAllocations(), 0) << decoder.name;
  EXPECT_EQ(plainOut, plain.size()) << decoder.name;
}

INSTANTIATE_TEST_SUITE_P(Decoders, LzssEachDecoder, testing::ValuesIn(Decoders),
                         NamedBy(&Decoder::name));

// ---------------------------------------------------------------------------
// The fast decoder against the reference: the whole callback trace.

Bytes RandomStream(std::mt19937& rng) {
  size_t size = rng() % 3 == 0 ? rng() % 64 : rng() % 40000;
  Bytes s(size);
  switch (rng() % 6) {
    case 0:  // anything
      for (auto& b : s) b = static_cast<uint8_t>(rng());
      break;
    case 1:  // mostly matches, many into the zeroed part of the ring
      for (auto& b : s) b = rng() % 3 ? 0 : static_cast<uint8_t>(rng());
      break;
    case 2:  // mostly literals
      for (auto& b : s) b = rng() % 4 ? 0xFF : static_cast<uint8_t>(rng());
      break;
    case 4:  // groups of eight long matches, now and then a literal
      for (auto& b : s) b = rng() % 16 ? (rng() % 2 ? 0x0F : 0xFF) : static_cast<uint8_t>(rng());
      for (size_t i = 0; i < s.size(); i += 17)
        s[i] = rng() % 8 ? 0x00 : static_cast<uint8_t>(1u << rng() % 8);
      break;
    default: {  // matches a few bytes back, from the encoder
      Bytes plain(rng() % 60000);
      for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = rng() % 5 ? (i ? plain[i - 1 - rng() % std::min<size_t>(i, 40)] : 0)
                             : static_cast<uint8_t>(rng());
      s = LzssEncode(plain.data(), plain.size());
      if (rng() % 2 && !s.empty()) s.resize(rng() % s.size());  // cut anywhere
      break;
    }
  }
  return s;
}

std::vector<size_t> RandomChunks(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      return {};
    case 1:
      return {1};
    case 2:
      return {1 + rng() % 40};
    default: {
      std::vector<size_t> chunks(50);
      for (auto& c : chunks) c = 1 + rng() % LzssBlockSize;
      return chunks;
    }
  }
}

TEST_F(LzssDecoderTest, FastMatchesReferenceOnRandomStreams) {
  std::mt19937 rng(20260101);
  for (int round = 0; round < 1500; ++round) {
    Bytes stream = RandomStream(rng);
    std::vector<size_t> chunks = RandomChunks(rng);
    bool scribble = round % 2;
    Recording fast = Decode(LzssDecode, stream, chunks, scribble);
    LzssDecoder fastState = lzssDecoder;
    Recording reference = Decode(LzssDecodeReference, stream, chunks, scribble);
    ASSERT_TRUE(fast.faults.empty()) << "round " << round << ": " << fast.faults.front();
    ASSERT_TRUE(GuardsIntact()) << "round " << round << ": a write past a block";
    ASSERT_TRUE(fast.events == reference.events)
        << "round " << round << ", " << stream.size() << " bytes";
    ASSERT_EQ(fastState.inputPos, lzssDecoder.inputPos) << "round " << round;
    ASSERT_EQ(fastState.inputCount, lzssDecoder.inputCount) << "round " << round;
    ASSERT_EQ(fastState.outputCount, lzssDecoder.outputCount) << "round " << round;
  }
}

}  // namespace

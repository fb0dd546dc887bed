// Encoders for the installer's stream format.
//
// The decoder's ring starts zeroed with writePos 4078 and holds the last
// 4096 bytes produced. Seen from the data, that is a history of 4096 zero
// bytes in front of the first byte, and the encoder works on exactly that
// extended buffer, so matches into the never-written prehistory come for
// free. A match for position i may start at any s with i - 4096 <= s < i:
// the decoder reads each source byte before it stores the byte that would
// overwrite it, so distance 4096 (source index == writePos) still reads the
// old byte, and a source that runs into the bytes being produced repeats
// them, as comparing inside the extended buffer does too.
//
// Input is taken in segments of 4 MiB, each with the 4096 bytes before it
// as history, so memory stays bounded (the segment and about nine bytes of
// tables per byte of it, whatever the input's length) and positions fit 32
// bits. Items do not cross a segment's end; that costs a few bytes per
// segment at most. Output leaves at the end of every segment.
#include "codec/lzss_encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/lzss.h"

namespace {

constexpr int32_t Window = LzssRingSize;
constexpr size_t SegmentSize = LzssEncoderSegmentSize;
static_assert(SegmentSize % LzssRingSize == 0);
constexpr int32_t NoPosition = -1;
constexpr int Hash4Bits = 16;
constexpr int Hash3Bits = 14;
// Candidates looked at per position. Long runs and short periods stop at
// the first one, which already gives the longest match.
constexpr int MaxChain = 24;
constexpr int Padding = 24;  // lets hashing and comparing read whole words past the end

// Hash chains over 4-byte prefixes, bounded in depth, for the long matches;
// the most recent position of each 3-byte prefix for matches of 3, where any
// candidate in the window will do. Positions index the extended buffer:
// history, then the segment, then Padding zero bytes.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* ext, size_t size)
      : ext_(ext),
        head4_(size_t{1} << Hash4Bits, NoPosition),
        head3_(size_t{1} << Hash3Bits, NoPosition),
        prev_(Window, NoPosition) {
    end_ = Window + static_cast<int32_t>(size);
    for (int32_t pos = 0; pos < Window; ++pos) Insert(pos);
  }

  // Adds pos to the history. Positions are added in increasing order, each
  // after it was searched, so the slot of a candidate 4096 back is still
  // its own when it is looked at.
  void Insert(int32_t pos) {
    if (pos + LzssMinMatch > end_) return;
    uint32_t h = Hash4(pos);
    prev_[pos & (Window - 1)] = head4_[h];
    head4_[h] = pos;
    head3_[Hash3(pos)] = pos;
  }

  // Longest match for pos (0 when none of at least 3 bytes), its start in
  // `source`. `known` is the length of a match known to start at `source`
  // (below 3 for none): only longer ones are looked for, which lets most
  // candidates fail on their first compared byte.
  int Find(int32_t pos, int known, int32_t& source) const {
    int32_t limit = std::min<int32_t>(end_ - pos, LzssMaxMatch);
    if (limit < LzssMinMatch) return 0;
    int best = known >= LzssMinMatch ? known : LzssMinMatch - 1;
    if (best >= limit) return limit;
    const uint8_t* here = ext_ + pos;
    int32_t cand = head4_[Hash4(pos)];
    for (int chain = 0; chain < MaxChain && cand != NoPosition && pos - cand <= Window; ++chain) {
      const uint8_t* there = ext_ + cand;
      if (there[best] == here[best]) {
        int len = CommonLength(here, there, limit);
        if (len > best) {
          best = len;
          source = cand;
          if (len == limit) break;
        }
      }
      int32_t next = prev_[cand & (Window - 1)];
      if (next >= cand) break;  // the slot was taken over by a later position
      cand = next;
    }
    if (best < LzssMinMatch) {
      cand = head3_[Hash3(pos)];
      if (cand != NoPosition && pos - cand <= Window && std::memcmp(here, ext_ + cand, 3) == 0) {
        best = LzssMinMatch;
        source = cand;
      }
    }
    return best >= LzssMinMatch ? best : 0;
  }

 private:
  uint32_t Hash4(int32_t pos) const {
    uint32_t v;
    std::memcpy(&v, ext_ + pos, 4);
    return (v * 2654435761u) >> (32 - Hash4Bits);
  }
  uint32_t Hash3(int32_t pos) const {
    uint32_t v;
    std::memcpy(&v, ext_ + pos, 4);
    return ((v & 0xFFFFFFu) * 2654435761u) >> (32 - Hash3Bits);
  }

  static int CommonLength(const uint8_t* a, const uint8_t* b, int limit) {
    for (int offset = 0; offset < limit; offset += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + offset, 8);
      std::memcpy(&y, b + offset, 8);
      if (uint64_t diff = x ^ y) return std::min(offset + __builtin_ctzll(diff) / 8, limit);
    }
    return limit;
  }

  const uint8_t* ext_;
  std::vector<int32_t> head4_;
  std::vector<int32_t> head3_;
  std::vector<int32_t> prev_;
  int32_t end_ = 0;
};

// The longest match found at every position of a segment, and the ring
// index it copies from. Every shorter prefix of a match is a match too, so
// this is all a parse needs.
struct MatchTable {
  std::vector<uint8_t> longest;  // 0 for none
  std::vector<uint16_t> ringPos;
};

MatchTable FindMatches(const uint8_t* ext, size_t size) {
  MatchFinder finder(ext, size);
  MatchTable table{std::vector<uint8_t>(size), std::vector<uint16_t>(size)};
  int known = 0;
  int32_t source = 0;
  for (size_t i = 0; i < size; ++i) {
    int32_t pos = Window + static_cast<int32_t>(i);
    // The match one position back, less its first byte, is a match here.
    --known;
    ++source;
    known = finder.Find(pos, known, source);
    table.longest[i] = static_cast<uint8_t>(known);
    // Extended position e holds the byte 4096 - e before the segment's
    // start, which the decoder stored at ring index 4078 + that; segments
    // start at multiples of 4096.
    table.ringPos[i] = static_cast<uint16_t>((source + LzssRingStart) & (LzssRingSize - 1));
    finder.Insert(pos);
  }
  return table;
}

// Groups of one flag byte and up to eight items. Flag bits without an item
// stay 0; a stream whose last group is full gets one more 0 flag byte, as
// stored streams do.
class StreamWriter {
 public:
  explicit StreamWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Literal(uint8_t byte) {
    Item(true);
    out_.push_back(byte);
  }

  void Match(unsigned ringPos, unsigned len) {
    Item(false);
    out_.push_back(static_cast<uint8_t>(ringPos & 0xFF));
    out_.push_back(static_cast<uint8_t>(((ringPos >> 4) & 0xF0) | (len - LzssMinMatch)));
  }

  void Finish() {
    if (items_ > 0 && bit_ == 8) out_.push_back(0);
  }

  // Hands on every byte that is final: all but an unfinished group.
  template <typename Sink>
  void Drain(Sink& sink) {
    size_t done = bit_ == 8 ? out_.size() : flagAt_;
    if (done == 0) return;
    sink(out_.data(), done);
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
    flagAt_ = 0;  // an open group's flag byte now comes first
  }

 private:
  void Item(bool literal) {
    if (bit_ == 8) {
      flagAt_ = out_.size();
      out_.push_back(0);
      bit_ = 0;
    }
    if (literal) out_[flagAt_] |= static_cast<uint8_t>(1u << bit_);
    ++bit_;
    ++items_;
  }

  std::vector<uint8_t>& out_;
  size_t flagAt_ = 0;
  int bit_ = 8;
  size_t items_ = 0;
};

// With L literals and M matches, a stream takes 9L + 17M bits of flags and
// items, and its length in bytes is that over 8, rounded down, plus 1 (the
// partial last flag byte, or the closing one after a full group). So the
// fewest bits is the fewest bytes, and never more than the greedy parse.
constexpr uint32_t LiteralBits = 9;
constexpr uint32_t MatchBits = 17;

// `steps[i]`: the match length taken at position i, 0 for a literal.
std::vector<uint8_t> OptimalSteps(const MatchTable& table, size_t size) {
  const std::vector<uint8_t>& longest = table.longest;
  // Fewest bits from each position to the segment's end (at most 9 * 2^24).
  // On a tie a match wins over a literal, and the longest match.
  std::vector<uint32_t> cost(size + 1, 0);
  std::vector<uint8_t> steps(size, 0);
  for (size_t i = size; i-- > 0;) {
    uint32_t viaLiteral = LiteralBits + cost[i + 1];
    uint32_t rest = UINT32_MAX;
    for (int len = LzssMinMatch; len <= longest[i]; ++len) rest = std::min(rest, cost[i + len]);
    uint8_t pick = 0;
    if (longest[i] && MatchBits + rest <= viaLiteral) {
      pick = longest[i];
      while (cost[i + pick] != rest) --pick;
    }
    cost[i] = pick ? MatchBits + rest : viaLiteral;
    steps[i] = pick;
  }
  return steps;
}

// Encodes the segment standing in `ext` behind its history.
void EncodeSegment(const uint8_t* ext, size_t n, bool optimal, StreamWriter& writer) {
  MatchTable table = FindMatches(ext, n);
  std::vector<uint8_t> parse;
  if (optimal) parse = OptimalSteps(table, n);
  const std::vector<uint8_t>& steps = optimal ? parse : table.longest;
  const uint8_t* data = ext + Window;
  for (size_t i = 0; i < n;) {
    if (steps[i] == 0) {
      writer.Literal(data[i]);
      ++i;
    } else {
      writer.Match(table.ringPos[i], steps[i]);
      i += steps[i];
    }
  }
}

}  // namespace

struct LzssStreamEncoder::Output {
  std::vector<uint8_t> bytes;
  StreamWriter writer{bytes};
};

LzssStreamEncoder::LzssStreamEncoder(Sink sink, bool optimal)
    : sink_(std::move(sink)),
      optimal_(optimal),
      ext_(Window + Padding, 0),
      output_(std::make_unique<Output>()) {}

LzssStreamEncoder::~LzssStreamEncoder() = default;

void LzssStreamEncoder::Add(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = std::min(size, SegmentSize - filled_);
    // Grows with the input, so that a short stream costs no whole segment.
    size_t need = Window + filled_ + n + Padding;
    if (need > ext_.capacity())
      ext_.reserve(std::min(std::max(need, 2 * ext_.capacity()), Window + SegmentSize + Padding));
    if (need > ext_.size()) ext_.resize(need);
    std::memcpy(ext_.data() + Window + filled_, data, n);
    filled_ += n;
    data += n;
    size -= n;
    if (filled_ == SegmentSize) Flush();
  }
}

void LzssStreamEncoder::Flush() {
  // The padding behind a short last segment holds bytes of the one before.
  std::memset(ext_.data() + Window + filled_, 0, Padding);
  EncodeSegment(ext_.data(), filled_, optimal_, output_->writer);
  output_->writer.Drain(sink_);
  // The segment's last ring of bytes is the next one's history.
  if (filled_ >= static_cast<size_t>(Window))
    std::memmove(ext_.data(), ext_.data() + Window + filled_ - Window, Window);
  filled_ = 0;
}

void LzssStreamEncoder::Finish() {
  if (filled_ > 0) Flush();
  output_->writer.Finish();
  if (!output_->bytes.empty()) sink_(output_->bytes.data(), output_->bytes.size());
  output_->bytes.clear();
}

namespace {

std::vector<uint8_t> EncodeAll(const uint8_t* data, size_t size, bool optimal) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 2);
  LzssStreamEncoder encoder([&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); },
                            optimal);
  encoder.Add(data, size);
  encoder.Finish();
  return out;
}

}  // namespace

std::vector<uint8_t> LzssEncodeGreedy(const uint8_t* data, size_t size) {
  return EncodeAll(data, size, false);
}

std::vector<uint8_t> LzssEncode(const uint8_t* data, size_t size) {
  return EncodeAll(data, size, true);
}

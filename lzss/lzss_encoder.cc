// Encoders for the installer's stream format.
//
// The decoder's ring starts zeroed with writePos 4078 and holds the last
// 4096 bytes produced. Seen from the data, that is a history of 4096 zero
// bytes in front of the first byte: the encoder works on exactly that
// extended buffer, so matches into the never-written prehistory come for
// free. A match for position i may start at any s with i - 4096 <= s < i:
// the decoder reads each source byte before it stores the byte that would
// overwrite it, so distance 4096 (source index == writePos) is still the
// old byte, and a source that runs into the bytes being produced repeats
// them, as comparing inside the extended buffer does too.
#include "lzss/lzss_encoder.h"

#include <cstring>

#include "lzss/lzss.h"

namespace {

constexpr int32_t Window = LzssRingSize;
constexpr int HashBits = 15;
constexpr int32_t NoPosition = -1;
// Candidates looked at per position. Long runs and short periods stop at
// the first candidate, which already gives the longest match.
constexpr int MaxChain = 96;
constexpr int Padding = 24;  // lets the comparison read whole words past the end

class MatchFinder {
 public:
  MatchFinder(const uint8_t* data, size_t size)
      : ext_(Window + size + Padding, 0), head_(size_t{1} << HashBits, NoPosition), prev_(Window, NoPosition) {
    if (size) std::memcpy(ext_.data() + Window, data, size);
    end_ = Window + static_cast<int32_t>(size);
    for (int32_t pos = 0; pos < Window; ++pos) Insert(pos);
  }

  int32_t end() const { return end_; }
  uint8_t at(int32_t pos) const { return ext_[pos]; }

  // Adds pos to the history. Positions are added in increasing order, each
  // after it was searched, so the slot of a candidate 4096 back is still
  // its own when it is looked at.
  void Insert(int32_t pos) {
    if (pos + LzssMinMatch > end_) return;
    uint32_t h = Hash(pos);
    prev_[pos & (Window - 1)] = head_[h];
    head_[h] = pos;
  }

  // Longest match for pos (0 when none of at least 3 bytes), its start in
  // the extended buffer in `source`.
  int Find(int32_t pos, int32_t& source) const {
    int32_t limit = end_ - pos;
    if (limit > LzssMaxMatch) limit = LzssMaxMatch;
    if (limit < LzssMinMatch) return 0;
    const uint8_t* here = ext_.data() + pos;
    int best = LzssMinMatch - 1;
    int32_t cand = head_[Hash(pos)];
    for (int chain = 0; chain < MaxChain && cand != NoPosition && pos - cand <= Window; ++chain) {
      const uint8_t* there = ext_.data() + cand;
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
    return best >= LzssMinMatch ? best : 0;
  }

 private:
  uint32_t Hash(int32_t pos) const {
    const uint8_t* p = ext_.data() + pos;
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - HashBits);
  }

  static int CommonLength(const uint8_t* a, const uint8_t* b, int limit) {
    for (int offset = 0; offset < limit; offset += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + offset, 8);
      std::memcpy(&y, b + offset, 8);
      if (uint64_t diff = x ^ y) {
        int len = offset + __builtin_ctzll(diff) / 8;
        return len < limit ? len : limit;
      }
    }
    return limit;
  }

  std::vector<uint8_t> ext_;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
  int32_t end_ = 0;
};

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

  // `source` is the match's start in the extended buffer.
  void Match(int32_t source, int len) {
    Item(false);
    unsigned ringPos = static_cast<unsigned>(source + LzssRingStart) & (LzssRingSize - 1);
    out_.push_back(static_cast<uint8_t>(ringPos & 0xFF));
    out_.push_back(static_cast<uint8_t>(((ringPos >> 4) & 0xF0) | (len - LzssMinMatch)));
  }

  void Finish() {
    if (items_ > 0 && bit_ == 8) out_.push_back(0);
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

// Stream length of a parse with `items` items carrying `dataBytes` bytes.
size_t StreamSize(size_t items, size_t dataBytes) { return items == 0 ? 0 : dataBytes + items / 8 + 1; }

constexpr uint32_t LiteralBits = 9;
constexpr uint32_t MatchBits = 17;

}  // namespace

std::vector<uint8_t> LzssEncodeGreedy(const uint8_t* data, size_t size) {
  MatchFinder finder(data, size);
  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 2);
  StreamWriter writer(out);
  for (int32_t pos = Window; pos < finder.end();) {
    int32_t source = 0;
    int len = finder.Find(pos, source);
    if (len == 0) {
      writer.Literal(finder.at(pos));
      finder.Insert(pos++);
      continue;
    }
    writer.Match(source, len);
    for (int k = 0; k < len; ++k) finder.Insert(pos++);
  }
  writer.Finish();
  return out;
}

std::vector<uint8_t> LzssEncode(const uint8_t* data, size_t size) {
  MatchFinder finder(data, size);
  // The longest match at every position; each shorter prefix of it is a
  // match too, so that is all the parse needs.
  std::vector<uint8_t> longest(size);
  std::vector<int32_t> source(size);
  for (size_t i = 0; i < size; ++i) {
    int32_t pos = Window + static_cast<int32_t>(i);
    int32_t src = 0;
    longest[i] = static_cast<uint8_t>(finder.Find(pos, src));
    source[i] = src;
    finder.Insert(pos);
  }

  // Fewest bits from each position to the end; choice 0 is a literal, else
  // the match length taken there. On a tie the longer item wins.
  std::vector<uint32_t> cost(size + 1, 0);
  std::vector<uint8_t> choice(size, 0);
  for (size_t i = size; i-- > 0;) {
    uint32_t best = LiteralBits + cost[i + 1];
    uint8_t pick = 0;
    for (int len = longest[i]; len >= LzssMinMatch; --len) {
      uint32_t c = MatchBits + cost[i + len];
      if (c < best || (c == best && pick == 0)) {
        best = c;
        pick = static_cast<uint8_t>(len);
      }
    }
    cost[i] = best;
    choice[i] = pick;
  }

  // The bit count ignores how flag bytes round up and the closing flag
  // byte; in the rare case that makes the greedy parse one byte shorter,
  // take the greedy one, so this encoder is never worse.
  size_t optimalItems = 0, optimalData = 0, greedyItems = 0, greedyData = 0;
  for (size_t i = 0; i < size; i += choice[i] ? choice[i] : 1) {
    ++optimalItems;
    optimalData += choice[i] ? 2 : 1;
  }
  for (size_t i = 0; i < size; i += longest[i] ? longest[i] : 1) {
    ++greedyItems;
    greedyData += longest[i] ? 2 : 1;
  }
  bool greedy = StreamSize(greedyItems, greedyData) < StreamSize(optimalItems, optimalData);
  const std::vector<uint8_t>& steps = greedy ? longest : choice;

  std::vector<uint8_t> out;
  out.reserve(StreamSize(greedy ? greedyItems : optimalItems, greedy ? greedyData : optimalData));
  StreamWriter writer(out);
  for (size_t i = 0; i < size;) {
    if (steps[i] == 0) {
      writer.Literal(data[i]);
      ++i;
    } else {
      writer.Match(source[i], steps[i]);
      i += steps[i];
    }
  }
  writer.Finish();
  return out;
}

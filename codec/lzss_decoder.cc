// The decoder used by the installer. It gives the callbacks exactly what
// LzssDecodeReference gives them (the same reader calls, the same writer
// calls with the same counts and bytes at the same moments, and the same
// decoder state during each call) but moves whole groups at a time while
// the blocks have room for them.
//
// Where the history lives. Plain bytes are made in a window of our own: the
// block being filled, with the 4096 bytes before it (the stream's zeroed
// prehistory at the start) right in front. Between callbacks:
//   - block[0..outputCount) holds the bytes made since the block started,
//     block[-4096..0) the 4096 bytes before them;
//   - a match `dist` bytes back (1..4096) therefore always reads
//     block[outputCount - dist], one linear copy, never the ring;
//   - the ring's write position is not kept: every block starts at ring
//     position 4078 (8192 is two rings), so it is 4078 + outputCount.
// Before every callback the bytes made since the last one are copied to
// where the reference keeps them: the output block at the same offsets and
// the ring at their ring positions. So both blocks, the ring and the counts
// are what the reference shows a callback, down to the bytes of the output
// block behind the writer's count; and nothing a callback does to a block
// can reach the window.
#include <cassert>
#include <cstring>

#include "codec/lzss.h"
#include "codec/lzss_stream.h"

namespace {

constexpr unsigned RingMask = LzssRingSize - 1;
constexpr unsigned HistorySize = LzssRingSize;  // the farthest a match reaches back
// A group is a flag byte and up to eight items of up to two bytes. Literal
// runs are moved 8 bytes at a time, the last one after the eighth item, so
// a group may read 8 bytes past its end.
constexpr unsigned GroupInput = 1 + 8 * 2 + 8;
// Eight longest matches, and the copies write past an item's end (a match
// up to 32 bytes from its start, a literal run 8): at most 14 bytes past
// eight longest matches. The bytes behind an item are overwritten by the
// next ones.
constexpr unsigned GroupOutput = 8 * LzssMaxMatch + 16;
static_assert(7 * LzssMaxMatch + 32 <= GroupOutput && GroupOutput > 8 * LzssMaxMatch);
// For a distance below 8, the least multiple of it that is at least 8.
constexpr uint8_t PatternStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Not one of the six blocks: those are the contract's, and the extra ones
// are never touched.
alignas(64) uint8_t window[HistorySize + LzssBlockSize];
constexpr uint8_t* block = window + HistorySize;

inline void Copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }
inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

inline unsigned DistanceBack(unsigned matchPos, unsigned outputCount) {
  return ((LzssRingStart + outputCount - matchPos - 1) & RingMask) + 1;
}

// A match `dist` back. It writes up to 32 bytes, all within the room a
// group is given. Each chunk reads only bytes already final: at least its
// own size back.
inline void CopyMatch(uint8_t* dst, unsigned dist) {
  const uint8_t* src = dst - dist;
  if (dist >= 16) {
    Copy16(dst, src);
    Copy16(dst + 16, src + 16);
  } else if (dist >= 8) {
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
    Copy8(dst + 16, src + 16);
  } else {
    // The last `dist` bytes over and over: lay down 8 of them one by one,
    // then copy from a whole number of periods back.
    for (unsigned k = 0; k < 8; ++k) dst[k] = src[k];
    unsigned step = PatternStep[dist];
    Copy8(dst + 8, dst + 8 - step);
    Copy8(dst + 16, dst + 16 - step);
  }
}

// One whole group, with no bounds tests: the caller made sure the input
// block holds GroupInput bytes and the window has GroupOutput bytes of room.
inline void DecodeGroup(const uint8_t* in, unsigned& inputPos, unsigned& outputCount) {
  // 1 bits are literals, 0 bits matches. Each pass moves the literals in
  // front of the next match (8 bytes at once, however few there are) and
  // then the match.
  unsigned matches = ~in[inputPos++] & 0xFFu;
  unsigned item = 0;  // the group's next item
  while (matches) {
    unsigned at = static_cast<unsigned>(__builtin_ctz(matches));
    matches &= matches - 1;
    unsigned run = at - item;
    item = at + 1;
    Copy8(block + outputCount, in + inputPos);
    outputCount += run;
    inputPos += run;

    unsigned b1 = in[inputPos];
    unsigned b2 = in[inputPos + 1];
    inputPos += 2;
    unsigned matchPos = b1 | (b2 & 0xF0u) << 4;
    CopyMatch(block + outputCount, DistanceBack(matchPos, outputCount));
    outputCount += (b2 & 0x0Fu) + LzssMinMatch;
  }
  unsigned run = 8 - item;
  Copy8(block + outputCount, in + inputPos);
  outputCount += run;
  inputPos += run;
}

// Whole groups for as long as they fit. Starts and ends at a group boundary.
void DecodeGroups(const uint8_t* in, unsigned& inputPosRef, unsigned inputCount,
                  unsigned& outputCountRef) {
  unsigned inputPos = inputPosRef;
  unsigned outputCount = outputCountRef;
  while (inputCount - inputPos >= GroupInput && LzssBlockSize - outputCount >= GroupOutput) {
    DecodeGroup(in, inputPos, outputCount);
    // The room asked for is more than a group fills, so the block is not
    // full yet and the writer is not due.
    assert(inputPos <= inputCount && outputCount < LzssBlockSize);
  }
  inputPosRef = inputPos;
  outputCountRef = outputCount;
}

// block[from..outputCount) to where the reference keeps those bytes: the
// output block at the same offsets, the ring at their ring positions (only
// the last ring's worth can still be there).
void Publish(uint8_t* output, uint8_t* ring, unsigned from, unsigned outputCount) {
  assert(from <= outputCount && outputCount <= LzssBlockSize);
  std::memcpy(output + from, block + from, outputCount - from);
  if (outputCount - from > LzssRingSize) from = outputCount - LzssRingSize;
  unsigned count = outputCount - from;
  unsigned at = (LzssRingStart + from) & RingMask;
  unsigned first = count < LzssRingSize - at ? count : LzssRingSize - at;
  std::memcpy(ring + at, block + from, first);
  std::memcpy(ring, block + from + first, count - first);
}

}  // namespace

void LzssDecode(ReadBlockProc reader, WriteBlockProc writer) {
  if (!LzssBeginStream(reader, writer)) return;
  LzssDecoder& d = lzssDecoder;
  std::memset(window, 0, HistorySize);  // the ring as it starts, laid out flat

  const uint8_t* const in = d.inputBuffer;
  unsigned inputPos = LzssBlockSize;
  unsigned inputCount = LzssBlockSize;
  unsigned outputCount = 0;
  unsigned published = 0;  // block[0..published) is where the reference has it

  // Everything a callback could look at, as the reference has it.
  auto beforeCallback = [&] {
    Publish(d.outputBuffer, d.ring, published, outputCount);
    published = outputCount;
    d.inputPos = static_cast<uint16_t>(inputPos);
    d.outputCount = static_cast<uint16_t>(outputCount);
  };
  auto nextByte = [&](unsigned& byte) {
    if (inputPos >= inputCount) {
      beforeCallback();
      reader(d.inputBuffer, d.blockCount);
      // A reader that claims more than the block holds is not trusted further.
      inputCount = d.blockCount > LzssBlockSize ? LzssBlockSize : d.blockCount;
      d.inputCount = static_cast<uint16_t>(inputCount);
      if (inputCount == 0) return false;  // inputPos stays where it was
      inputPos = 0;
    }
    byte = in[inputPos++];
    return true;
  };
  auto putByte = [&](uint8_t byte) {
    block[outputCount++] = byte;
    if (outputCount < LzssBlockSize) return;
    beforeCallback();
    writer(d.outputBuffer, LzssBlockSize, d.blockCount);
    // The block's last 4096 bytes are the history of the next one.
    std::memcpy(window, block + LzssBlockSize - HistorySize, HistorySize);
    outputCount = 0;
    published = 0;
  };

  unsigned flagWord = 0;
  for (;;) {
    // Below 0x200 the flag byte is used up: a group boundary.
    if (flagWord < 0x200) DecodeGroups(in, inputPos, inputCount, outputCount);

    // One item the careful way, byte by byte, calling back as needed.
    unsigned byte;
    flagWord >>= 1;
    if ((flagWord & 0xFF00) == 0) {
      if (!nextByte(byte)) break;
      flagWord = 0xFF00 | byte;
    }
    if (flagWord & 1) {
      if (!nextByte(byte)) break;
      putByte(static_cast<uint8_t>(byte));
    } else {
      unsigned b1, b2;
      if (!nextByte(b1) || !nextByte(b2)) break;
      unsigned matchPos = b1 | (b2 & 0xF0u) << 4;
      unsigned matchLen = (b2 & 0x0Fu) + LzssMinMatch;
      // The distance stays while the block may turn over under the copy:
      // the history moves with it.
      unsigned dist = DistanceBack(matchPos, outputCount);
      for (unsigned k = 0; k < matchLen; ++k)
        putByte(block[static_cast<int>(outputCount) - static_cast<int>(dist)]);
    }
    assert(inputPos <= inputCount && outputCount < LzssBlockSize);
  }
  beforeCallback();
  writer(d.outputBuffer, static_cast<uint16_t>(outputCount), d.blockCount);
}

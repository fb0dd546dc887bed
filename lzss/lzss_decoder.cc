// The decoder used by the installer. It gives the callbacks exactly what
// LzssDecodeReference gives them (the same reader calls, the same writer
// calls with the same counts and bytes at the same moments) but moves whole
// groups at a time while the blocks have room for them.
//
// Where the history lives. The output block is 8192 bytes, two rings long,
// and so every block starts at ring position 4078. Between callbacks:
//   - out[0..outputCount) holds the bytes produced since the block started;
//     no callback runs while it fills, so nothing else writes them;
//   - ring holds the ring as it was when the block started: zeroed at the
//     stream start, brought up to date from the block's second half just
//     before each full block goes to the writer;
//   - a match `dist` bytes back (1..4096) reads out[outputCount - dist] when
//     dist <= outputCount, else ring[matchPos]: that byte was produced
//     before the block started, and its ring index has not been written
//     since. Once a block holds 4096 bytes, every match reads from it.
// The ring's write position is not kept: it is 4078 + outputCount.
#include <cassert>
#include <cstring>

#include "lzss/lzss.h"
#include "lzss/lzss_stream.h"

namespace {

constexpr unsigned RingMask = LzssRingSize - 1;
// A group is a flag byte and up to eight items of up to two bytes. Literal
// runs are moved 8 bytes at a time, the last one after the eighth item, so
// a group may read 8 bytes past its end.
constexpr unsigned GroupInput = 1 + 8 * 2 + 8;
// Eight longest matches, and the copies write past an item's end (a match
// up to 24 bytes from its start, a literal run 8): at most 8 bytes past
// eight longest matches. The bytes behind an item are overwritten by the
// next ones.
constexpr unsigned GroupOutput = 8 * LzssMaxMatch + 8;
static_assert(7 * LzssMaxMatch + 24 <= GroupOutput && GroupOutput > 8 * LzssMaxMatch);
// The last ring index from which 18 bytes can be read without wrapping.
constexpr unsigned LastWholeSource = LzssRingSize - LzssMaxMatch;
// For a distance below 8, the least multiple of it that is at least 8.
constexpr uint8_t PatternStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

inline void Copy2(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 2); }
inline void Copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }
inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

inline unsigned DistanceBack(unsigned matchPos, unsigned outputCount) {
  return ((LzssRingStart + outputCount - matchPos - 1) & RingMask) + 1;
}

// A match whose source lies in the block, `dist` back. It writes up to 24
// bytes, all within the room a group is given.
inline void CopyFromBlock(uint8_t* dst, unsigned dist) {
  const uint8_t* src = dst - dist;
  if (dist >= 8) {
    // 8 back or more, each chunk reads only bytes already final.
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
// block holds GroupInput bytes and the output block has GroupOutput bytes
// of room. `AllInBlock`: the block holds at least a ring's worth of bytes,
// so no match reaches back into the ring.
template <bool AllInBlock>
inline void DecodeGroup(const uint8_t* in, unsigned& inputPos, uint8_t* out, unsigned& outputCount,
                        const uint8_t* ring) {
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
    Copy8(out + outputCount, in + inputPos);
    outputCount += run;
    inputPos += run;

    unsigned b1 = in[inputPos];
    unsigned b2 = in[inputPos + 1];
    inputPos += 2;
    unsigned matchPos = b1 | (b2 & 0xF0u) << 4;
    unsigned matchLen = (b2 & 0x0Fu) + LzssMinMatch;
    unsigned dist = DistanceBack(matchPos, outputCount);
    uint8_t* dst = out + outputCount;
    if (AllInBlock || dist <= outputCount) {
      CopyFromBlock(dst, dist);
    } else if (dist >= outputCount + LzssMaxMatch && matchPos <= LastWholeSource) {
      Copy16(dst, ring + matchPos);
      Copy2(dst + 16, ring + matchPos + 16);
    } else {
      // Starts before the block and runs into it, or wraps in the ring:
      // byte by byte, each byte from where it is.
      for (unsigned k = 0; k < matchLen; ++k) {
        dst[k] = dist <= outputCount + k ? out[outputCount + k - dist] : ring[(matchPos + k) & RingMask];
      }
    }
    outputCount += matchLen;
  }
  unsigned run = 8 - item;
  Copy8(out + outputCount, in + inputPos);
  outputCount += run;
  inputPos += run;
}

// Whole groups for as long as they fit. Starts and ends at a group boundary.
void DecodeGroups(const uint8_t* in, unsigned& inputPosRef, unsigned inputCount, uint8_t* out,
                  unsigned& outputCountRef, const uint8_t* ring) {
  unsigned inputPos = inputPosRef;
  unsigned outputCount = outputCountRef;
  while (inputCount - inputPos >= GroupInput && LzssBlockSize - outputCount >= GroupOutput) {
    if (outputCount >= LzssRingSize) {
      DecodeGroup<true>(in, inputPos, out, outputCount, ring);
    } else {
      DecodeGroup<false>(in, inputPos, out, outputCount, ring);
    }
    // The room asked for is more than a group fills, so the block is not
    // full yet and the writer is not due.
    assert(inputPos <= inputCount && outputCount < LzssBlockSize);
  }
  inputPosRef = inputPos;
  outputCountRef = outputCount;
}

}  // namespace

void LzssDecode(ReadBlockProc reader, WriteBlockProc writer) {
  if (!LzssBeginStream(reader, writer)) return;
  LzssDecoder& d = lzssDecoder;

  uint8_t* const ring = d.ring;
  const uint8_t* const in = d.inputBuffer;
  uint8_t* const out = d.outputBuffer;
  unsigned inputPos = LzssBlockSize;
  unsigned inputCount = LzssBlockSize;
  unsigned outputCount = 0;

  // The fields a callback could look at are stored before each call.
  auto nextByte = [&](unsigned& byte) {
    if (inputPos >= inputCount) {
      d.inputPos = static_cast<uint16_t>(inputPos);
      d.outputCount = static_cast<uint16_t>(outputCount);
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
    out[outputCount++] = byte;
    if (outputCount < LzssBlockSize) return;
    // The ring as this block leaves it: the block's last 4096 bytes, from
    // ring index 4078 on. Done before the writer may touch the block.
    std::memcpy(ring + LzssRingStart, out + LzssRingSize, LzssRingSize - LzssRingStart);
    std::memcpy(ring, out + LzssRingSize + (LzssRingSize - LzssRingStart), LzssRingStart);
    d.inputPos = static_cast<uint16_t>(inputPos);
    d.outputCount = LzssBlockSize;
    writer(out, LzssBlockSize, d.blockCount);
    outputCount = 0;
  };

  unsigned flagWord = 0;
  for (;;) {
    // Below 0x200 the flag byte is used up: a group boundary.
    if (flagWord < 0x200) DecodeGroups(in, inputPos, inputCount, out, outputCount, ring);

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
      // The distance stays while the block may turn over under the copy.
      unsigned dist = DistanceBack(matchPos, outputCount);
      for (unsigned k = 0; k < matchLen; ++k, ++matchPos) {
        putByte(dist <= outputCount ? out[outputCount - dist] : ring[matchPos & RingMask]);
      }
    }
    assert(inputPos <= inputCount && outputCount < LzssBlockSize);
  }
  d.inputPos = static_cast<uint16_t>(inputPos);
  d.outputCount = static_cast<uint16_t>(outputCount);
  writer(out, static_cast<uint16_t>(outputCount), d.blockCount);
}

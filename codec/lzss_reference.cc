#include "codec/lzss_reference.h"

#include "codec/lzss_stream.h"

namespace {

// False at the end of input. The reader is asked only once every byte it
// gave has been taken; a count of 0 ends the decode, so it is never asked
// again after that.
bool NextByte(uint8_t& byte) {
  LzssDecoder& d = lzssDecoder;
  if (d.inputPos < d.inputCount) {
    byte = d.inputBuffer[d.inputPos++];
    return true;
  }
  d.reader(d.inputBuffer, d.blockCount);
  // A reader that claims more than the block holds is not trusted further.
  d.inputCount = d.blockCount > LzssBlockSize ? LzssBlockSize : d.blockCount;
  if (d.inputCount == 0) return false;
  byte = d.inputBuffer[0];
  d.inputPos = 1;
  return true;
}

void PutByte(uint8_t byte) {
  LzssDecoder& d = lzssDecoder;
  d.outputBuffer[d.outputCount++] = byte;
  if (d.outputCount == LzssBlockSize) {
    d.writer(d.outputBuffer, LzssBlockSize, d.blockCount);
    d.outputCount = 0;
  }
}

}  // namespace

void LzssDecodeReference(ReadBlockProc reader, WriteBlockProc writer) {
  if (!LzssBeginStream(reader, writer)) return;
  LzssDecoder& d = lzssDecoder;

  constexpr unsigned RingMask = LzssRingSize - 1;
  unsigned flagWord = 0;
  unsigned writePos = LzssRingStart;
  for (;;) {
    flagWord >>= 1;
    if ((flagWord & 0xFF00) == 0) {
      uint8_t flags;
      if (!NextByte(flags)) break;
      flagWord = 0xFF00 | flags;
    }
    if (flagWord & 1) {
      uint8_t literal;
      if (!NextByte(literal)) break;
      d.ring[writePos] = literal;
      writePos = (writePos + 1) & RingMask;
      PutByte(literal);
    } else {
      uint8_t b1, b2;
      if (!NextByte(b1) || !NextByte(b2)) break;
      unsigned matchPos = b1 | ((b2 & 0xF0u) << 4);
      unsigned matchLen = (b2 & 0x0Fu) + LzssMinMatch;
      for (unsigned k = 0; k < matchLen; ++k) {
        uint8_t byte = d.ring[matchPos & RingMask];
        d.ring[writePos] = byte;
        writePos = (writePos + 1) & RingMask;
        PutByte(byte);
        ++matchPos;
      }
    }
  }
  d.writer(d.outputBuffer, d.outputCount, d.blockCount);
}

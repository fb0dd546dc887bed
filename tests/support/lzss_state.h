#pragma once
// What a decoder callback can see of the decoder, in one number: the
// counts, the whole ring block and the whole output block. Two decoders
// that agree on it at every callback look the same to every callback.

#include <cstdint>
#include <cstring>

#include "codec/lzss.h"

inline uint64_t LzssStateDigest() {
  const LzssDecoder& d = lzssDecoder;
  uint64_t h = 0x243F6A8885A308D3u ^
               (uint64_t{d.inputPos} << 32 | uint64_t{d.inputCount} << 16 | d.outputCount);
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
      uint64_t w = 0;
      std::memcpy(&w, p + i, n - i < 8 ? n - i : 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15u;
      h ^= h >> 29;
    }
  };
  mix(d.ring, LzssRingBlockSize);
  mix(d.outputBuffer, LzssBlockSize);
  return h;
}

// Sets the output block to the same bytes before each of two decodes that
// are to be compared: what lies behind a writer's count is then theirs.
inline void LzssFillOutputBlock(uint8_t byte) {
  std::memset(lzssDecoder.outputBuffer, byte, LzssBlockSize);
}

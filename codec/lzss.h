#pragma once
// The LZSS decoder: a 4096-byte ring, 12-bit absolute positions, matches of
// 3 to 18 bytes, flags least significant bit first. One process-wide
// instance whose six blocks are reserved once per run.

#include <cstddef>
#include <cstdint>

constexpr uint16_t LzssBlockSize = 8192;
constexpr int LzssRingSize = 4096;
constexpr int LzssRingStart = 4078;  // ring size minus the longest match
constexpr int LzssMinMatch = 3;
constexpr int LzssMaxMatch = 18;

// The reader fills `buffer` (LzssBlockSize bytes) from its start and sets
// `count` to the bytes placed: 1..LzssBlockSize, or 0 at the end.
using ReadBlockProc = void (*)(uint8_t* buffer, uint16_t& count);
// The writer takes the first `count` (0..LzssBlockSize) bytes of `buffer`;
// `written` is never looked at by the decoder.
using WriteBlockProc = void (*)(uint8_t* buffer, uint16_t count, uint16_t& written);

struct LzssDecoder {
  bool reserved = false;
  uint8_t* inputBuffer = nullptr;   // 8192
  uint8_t* outputBuffer = nullptr;  // 8192
  uint8_t* ring = nullptr;          // 4113
  uint8_t* extraBlock1 = nullptr;   // 8194
  uint8_t* extraBlock2 = nullptr;   // 8194
  uint8_t* extraBlock3 = nullptr;   // 8706
  uint16_t inputPos = LzssBlockSize;
  uint16_t inputCount = LzssBlockSize;
  uint16_t outputCount = 0;
  ReadBlockProc reader = nullptr;
  WriteBlockProc writer = nullptr;
  uint16_t blockCount = 0;
};

extern LzssDecoder lzssDecoder;

constexpr size_t LzssRingBlockSize = 4113;  // the ring plus 17 bytes never addressed
constexpr size_t LzssExtraBlock1Size = 8194;
constexpr size_t LzssExtraBlock2Size = 8194;
constexpr size_t LzssExtraBlock3Size = 8706;

void LzssStartup();
bool LzssReserve();
void LzssDecode(ReadBlockProc reader, WriteBlockProc writer);
void LzssRelease();

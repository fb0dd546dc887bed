// Arbitrary bytes as an LZSS stream: the fast decoder gives the callbacks
// exactly what the reference decoder gives them (reader calls, writer
// counts and bytes, in the same order) and shows them the same decoder
// state (counts, ring and the whole output block: at every writer call and
// at the first and then every 64th reader call), neither touches memory
// outside its blocks (the sanitizers watch the blocks, which are allocated
// to size), and the 17 bytes behind the ring stay zero.
//
// Input: byte 0 picks how the reader cuts the stream (bits 0-1) and whether
// the writer overwrites the block it was given (bit 2), byte 1 tunes the
// cuts, the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/lzss.h"
#include "codec/lzss_reference.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/lzss_state.h"

namespace {

const uint8_t* stream = nullptr;
size_t streamSize = 0;
size_t streamPos = 0;
uint8_t mode = 0;
uint32_t cut = 0;
size_t readerCalls = 0;
// reader: its count, the state now and then; writer: 0x10000 + count, the
// bytes, the state
std::vector<uint64_t> trace;

size_t NextChunk() {
  switch (mode % 4) {
    case 0:
      return LzssBlockSize;
    case 1:
      return 1;
    case 2:
      return 1 + cut % 64;
    default:
      cut = cut * 1103515245u + 12345u;
      return 1 + (cut >> 8) % LzssBlockSize;
  }
}

void Reader(uint8_t* buffer, uint16_t& count) {
  if (readerCalls < 16 || readerCalls % 64 == 0) trace.push_back(LzssStateDigest());
  ++readerCalls;
  size_t n = NextChunk();
  if (n > streamSize - streamPos) n = streamSize - streamPos;
  if (n) std::memcpy(buffer, stream + streamPos, n);
  streamPos += n;
  count = static_cast<uint16_t>(n);
  trace.push_back(count);
}

void Writer(uint8_t* buffer, uint16_t count, uint16_t& written) {
  if (count > LzssBlockSize) std::abort();
  trace.push_back(0x10000u + count);
  trace.insert(trace.end(), buffer, buffer + count);
  trace.push_back(LzssStateDigest());
  if (mode & 4) std::memset(buffer, 0xEE, LzssBlockSize);
  written = count;
}

std::vector<uint64_t> Run(void (*decode)(ReadBlockProc, WriteBlockProc), uint8_t tune) {
  streamPos = 0;
  cut = tune;
  readerCalls = 0;
  trace.clear();
  LzssFillOutputBlock(0x5A);
  decode(Reader, Writer);
  for (size_t i = LzssRingSize; i < LzssRingBlockSize; ++i)
    if (lzssDecoder.ring[i] != 0) std::abort();
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lzssDecoder.reserved && !LzssReserve()) std::abort();
  mode = size > 0 ? data[0] : 0;
  uint8_t tune = size > 1 ? data[1] : 0;
  stream = size > 2 ? data + 2 : data;
  streamSize = size > 2 ? size - 2 : 0;
  std::vector<uint64_t> fast = Run(LzssDecode, tune);
  std::vector<uint64_t> reference = Run(LzssDecodeReference, tune);
  if (fast != reference) std::abort();
  return 0;
}

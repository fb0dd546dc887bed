// Arbitrary bytes through both encoders and back: each stream decodes to
// the input again (fast decoder in whole blocks, reference decoder three
// bytes per reader call), and the optimal stream is never longer than the
// greedy one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/lzss.h"
#include "codec/lzss_encoder.h"
#include "codec/lzss_reference.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

const std::vector<uint8_t>* stream = nullptr;
size_t streamPos = 0;
size_t chunk = LzssBlockSize;
std::vector<uint8_t> plain;

void Reader(uint8_t* buffer, uint16_t& count) {
  size_t n = stream->size() - streamPos;
  if (n > chunk) n = chunk;
  if (n) std::memcpy(buffer, stream->data() + streamPos, n);
  streamPos += n;
  count = static_cast<uint16_t>(n);
}

void Writer(uint8_t* buffer, uint16_t count, uint16_t& written) {
  plain.insert(plain.end(), buffer, buffer + count);
  written = count;
}

void ExpectDecodesTo(void (*decode)(ReadBlockProc, WriteBlockProc), const std::vector<uint8_t>& s,
                     size_t readerChunk, const uint8_t* data, size_t size) {
  stream = &s;
  streamPos = 0;
  chunk = readerChunk;
  plain.clear();
  decode(Reader, Writer);
  if (plain.size() != size || (size && std::memcmp(plain.data(), data, size) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lzssDecoder.reserved && !LzssReserve()) std::abort();
  std::vector<uint8_t> optimal = LzssEncode(data, size);
  std::vector<uint8_t> greedy = LzssEncodeGreedy(data, size);
  if (optimal.size() > greedy.size()) std::abort();
  for (const std::vector<uint8_t>* s : {&optimal, &greedy}) {
    ExpectDecodesTo(LzssDecode, *s, LzssBlockSize, data, size);
    ExpectDecodesTo(LzssDecodeReference, *s, 3, data, size);
  }
  return 0;
}

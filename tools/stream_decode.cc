/*
 * Feeds a memory buffer through the LZSS decoder and counts what comes out. DecodeStream sets the
 * shared state, which ReadFromMemory drains and WriteToSink adds to, so two decodes must not
 * overlap or nest.
 */
#include "tools/stream_decode.h"

#include <cstring>

#include "lzss/lzss.h"

// The decoder's callbacks carry no context, so the stream being decoded
// is held here.
namespace {
const uint8_t* streamNext = nullptr;
size_t streamLeft = 0;
StreamSink streamSink = nullptr;
void* streamContext = nullptr;
uint64_t streamDecoded = 0;

void ReadFromMemory(uint8_t* buffer, uint16_t& count) {
  size_t n = streamLeft < LzssBlockSize ? streamLeft : LzssBlockSize;
  // With nothing left, count becomes 0 and memcpy is skipped, as streamNext may be null.
  if (n > 0) std::memcpy(buffer, streamNext, n);
  streamNext += n;
  streamLeft -= n;
  count = static_cast<uint16_t>(n);
}

void WriteToSink(uint8_t* buffer, uint16_t count, uint16_t& written) {
  streamDecoded += count;
  if (streamSink && count > 0) streamSink(buffer, count, streamContext);
  // The whole block is reported as written, even without a sink.
  written = count;
}
}  // namespace

bool DecodeStream(const uint8_t* data, size_t size, StreamSink sink, void* context,
                  uint64_t& decoded) {
  if (!lzssDecoder.reserved && !LzssReserve()) return false;
  streamNext = data;
  streamLeft = size;
  streamSink = sink;
  streamContext = context;
  streamDecoded = 0;
  LzssDecode(ReadFromMemory, WriteToSink);
  decoded = streamDecoded;
  streamSink = nullptr;
  return true;
}

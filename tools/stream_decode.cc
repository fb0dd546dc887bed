#include "tools/stream_decode.h"

#include "codec/lzss.h"

// The decoder's callbacks carry no context, so the stream being decoded
// is held here.
namespace {
InstallerBytes* streamBytes = nullptr;
int64_t streamNext = 0;
int64_t streamLeft = 0;
bool streamFailed = false;
StreamHashes streamHashes;
StreamSink streamSink = nullptr;
void* streamContext = nullptr;
uint64_t streamDecoded = 0;

void ReadFromInstaller(uint8_t* buffer, uint16_t& count) {
  int64_t n = streamLeft < LzssBlockSize ? streamLeft : LzssBlockSize;
  if (n > 0 && !streamBytes->ReadAt(streamNext, buffer, static_cast<size_t>(n))) {
    // The end of the stream as far as the decoder knows.
    streamFailed = true;
    n = 0;
  }
  if (streamHashes.stream && n > 0) Xxh64Add(*streamHashes.stream, buffer, static_cast<size_t>(n));
  streamNext += n;
  streamLeft = n == 0 ? 0 : streamLeft - n;
  count = static_cast<uint16_t>(n);
}

void WriteToSink(uint8_t* buffer, uint16_t count, uint16_t& written) {
  streamDecoded += count;
  if (streamHashes.decoded) Xxh64Add(*streamHashes.decoded, buffer, count);
  if (streamSink && count > 0) streamSink(buffer, count, streamContext);
  written = count;
}
}  // namespace

DecodeOutcome DecodeStream(InstallerBytes& bytes, int64_t pos, int64_t size, StreamSink sink,
                           void* context, StreamHashes hashes, uint64_t& decoded) {
  decoded = 0;
  if (!lzssDecoder.reserved && !LzssReserve()) return DecodeOutcome::NoMemory;
  streamBytes = &bytes;
  streamNext = pos;
  streamLeft = size;
  streamFailed = false;
  streamHashes = hashes;
  streamSink = sink;
  streamContext = context;
  streamDecoded = 0;
  LzssDecode(ReadFromInstaller, WriteToSink);
  decoded = streamDecoded;
  streamSink = nullptr;
  streamHashes = StreamHashes{};
  streamBytes = nullptr;
  return streamFailed ? DecodeOutcome::ReadFailed : DecodeOutcome::Done;
}

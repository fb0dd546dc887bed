#pragma once
// Runs the installer's own LZSS decoder over a stream of an installer, so
// that what the tool reports is what the installer will produce.

#include <cstddef>
#include <cstdint>

#include "format/xxh64.h"
#include "tools/installer_bytes.h"

// Called with every block the decoder puts out.
using StreamSink = void (*)(const uint8_t* data, size_t count, void* context);

enum class DecodeOutcome {
  Done,
  NoMemory,    // the decoder's blocks cannot be reserved
  ReadFailed,  // bytes.Error() says why; the stream was decoded up to there
};

// Decodes the `size` bytes at `pos` of `bytes`; `decoded` is the number of
// plain bytes. Every byte read also goes into `hash` when one is given, so
// that a stream is read once for its checksum and its contents.
DecodeOutcome DecodeStream(InstallerBytes& bytes, int64_t pos, int64_t size, StreamSink sink,
                           void* context, Xxh64State* hash, uint64_t& decoded);

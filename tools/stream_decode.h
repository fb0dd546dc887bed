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

// The checksums taken as a stream is decoded, each when given: of the
// bytes read and of the bytes they decode to, so that a stream is read and
// decoded once for its checksums and its contents.
struct StreamHashes {
  Xxh64State* stream = nullptr;
  Xxh64State* decoded = nullptr;
};

// Decodes the `size` bytes at `pos` of `bytes`; `decoded` is the number of
// plain bytes.
DecodeOutcome DecodeStream(InstallerBytes& bytes, int64_t pos, int64_t size, StreamSink sink,
                           void* context, StreamHashes hashes, uint64_t& decoded);

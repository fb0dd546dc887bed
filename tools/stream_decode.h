#pragma once
// Runs the installer's own LZSS decoder over a stream held in memory, so
// that what the tool reports is what the installer will produce.

#include <cstddef>
#include <cstdint>

// Called with every block the decoder puts out.
using StreamSink = void (*)(const uint8_t* data, size_t count, void* context);

// Decodes `size` bytes at `data`; `decoded` is the number of plain bytes.
// False only when the decoder's blocks cannot be reserved.
bool DecodeStream(const uint8_t* data, size_t size, StreamSink sink, void* context,
                  uint64_t& decoded);

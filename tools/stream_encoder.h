#pragma once
// The build's face of a codec: input given in pieces of any size, output
// handed to a sink as it is made, in memory that does not grow with the
// input. A new codec is one more StreamCodec and its case in
// MakeStreamEncoder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

enum class StreamCodec {
  Lzss,  // the record format's: the one every record of a chain holds
};

class StreamEncoder {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  virtual ~StreamEncoder() = default;
  virtual void Add(const uint8_t* data, size_t size) = 0;
  // Encodes what is left; the stream is then complete.
  virtual void Finish() = 0;
};

std::unique_ptr<StreamEncoder> MakeStreamEncoder(StreamCodec codec, StreamEncoder::Sink sink);

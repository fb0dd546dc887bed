#pragma once
// Encoder for the installer's LZSS stream format (see lzss.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Input is encoded in segments of this size; the encoder holds one segment
// and its tables (about ten bytes a byte) whatever the input's length.
constexpr size_t LzssEncoderSegmentSize = size_t{1} << 22;

// One stream, input given in pieces of any size, output handed to `sink`
// as it is made. The bytes are those LzssEncode gives for the whole input.
class LzssStreamEncoder {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  explicit LzssStreamEncoder(Sink sink, bool optimal = true);
  ~LzssStreamEncoder();
  void Add(const uint8_t* data, size_t size);
  // Encodes what is left; the stream is then complete.
  void Finish();

 private:
  struct Output;
  void Flush();
  Sink sink_;
  bool optimal_;
  std::vector<uint8_t> ext_;  // the history, the segment, zero padding
  size_t filled_ = 0;
  std::unique_ptr<Output> output_;
};

// Shortest stream for the input (optimal parse, 9-bit literals, 17-bit matches).
std::vector<uint8_t> LzssEncode(const uint8_t* data, size_t size);
// Greedy longest-match parse; the yardstick for the optimal one.
std::vector<uint8_t> LzssEncodeGreedy(const uint8_t* data, size_t size);

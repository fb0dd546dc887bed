#include "tools/stream_encoder.h"

#include <utility>

#include "codec/lzss_encoder.h"

namespace {

class LzssEncoder final : public StreamEncoder {
 public:
  explicit LzssEncoder(Sink sink) : encoder_(std::move(sink)) {}
  void Add(const uint8_t* data, size_t size) override { encoder_.Add(data, size); }
  void Finish() override { encoder_.Finish(); }

 private:
  LzssStreamEncoder encoder_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeStreamEncoder(StreamCodec codec, StreamEncoder::Sink sink) {
  switch (codec) {
    case StreamCodec::Lzss:
      return std::make_unique<LzssEncoder>(std::move(sink));
  }
  return nullptr;
}

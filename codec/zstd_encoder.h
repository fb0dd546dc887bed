#pragma once
// The tool's zstd encoder (Debian's libzstd): one frame for a solid group of
// files, input given in pieces of any size, output handed to a sink as it is
// made, compressed by zstd's own worker threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr int ZstdMaxLevel = 22;
// zstd's jobs: below the default of 32 MiB, so that a tree of 100 MB keeps
// every worker busy; the long window's larger jobs lose less at their seams.
constexpr int ZstdJobSize = 16 << 20;
constexpr int ZstdLongJobSize = 32 << 20;
// The long window: at most the installer's limit, no larger than the input.
constexpr int ZstdLongMaxWindowLog = 27;

struct ZstdEncoderSettings {
  int level = 19;
  // Long-distance matching with a window up to 2^27 (as `zstd --long=27`),
  // sized down to the input.
  bool longWindow = false;
  // zstd's worker threads, at least 1: the frame's bytes do not depend on
  // how many there are.
  int workers = 1;
  // The input's exact size, which the frame's header carries.
  uint64_t size = 0;
};

// The window a frame of `settings` uses at most, as a power of 2: what its
// decoder must hold.
int ZstdEncoderWindowLog(const ZstdEncoderSettings& settings);

class ZstdStreamEncoder {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  ZstdStreamEncoder(const ZstdEncoderSettings& settings, Sink sink);
  ~ZstdStreamEncoder();
  ZstdStreamEncoder(const ZstdStreamEncoder&) = delete;
  ZstdStreamEncoder& operator=(const ZstdStreamEncoder&) = delete;
  // False once libzstd has refused something (Error() says what); the rest
  // is then ignored.
  bool Add(const uint8_t* data, size_t size);
  // Ends the frame: every byte handed to the sink.
  bool Finish();
  const std::string& Error() const { return error_; }
  // The window the finished frame's header asks of its decoder, as a power of
  // 2 (at least 2^10); 0 before any output.
  int FrameWindowLog() const;

 private:
  bool Step(const uint8_t* data, size_t size, bool end);
  void* context_ = nullptr;
  Sink sink_;
  std::string error_;
  uint8_t* out_ = nullptr;
  size_t outSize_ = 0;
  uint8_t header_[18] = {};  // the frame's first bytes: its header
  size_t headerKept_ = 0;
};

// The most a frame of `size` input bytes takes, whatever the settings.
uint64_t ZstdFrameBound(uint64_t size);

// The bytes `size` bytes of `data` take at level 1: a probe for data that do
// not compress (size or more when they do not).
size_t ZstdFastCompressedSize(const uint8_t* data, size_t size);

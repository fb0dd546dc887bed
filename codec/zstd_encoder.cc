#include "codec/zstd_encoder.h"

#include <cstdlib>
#include <utility>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

int CeilLog2(uint64_t size) {
  int log = 0;
  while (log < 63 && (uint64_t{1} << log) < size) ++log;
  return log;
}

int LongWindowLog(uint64_t size) {
  int log = CeilLog2(size);
  if (log < ZSTD_WINDOWLOG_MIN) log = ZSTD_WINDOWLOG_MIN;
  return log > ZstdLongMaxWindowLog ? ZstdLongMaxWindowLog : log;
}

// Every parameter set explicitly: the frame's bytes then depend on the
// settings and libzstd's version alone. A setting libzstd refuses is named.
const char* Configure(ZSTD_CCtx* c, const ZstdEncoderSettings& s) {
  auto set = [c](ZSTD_cParameter p, int v) {
    return !ZSTD_isError(ZSTD_CCtx_setParameter(c, p, v));
  };
  if (!set(ZSTD_c_compressionLevel, s.level)) return "the zstd level";
  // Each file has its own XXH64 in the manifest; the frame needs no other.
  if (!set(ZSTD_c_checksumFlag, 0) || !set(ZSTD_c_dictIDFlag, 0) || !set(ZSTD_c_contentSizeFlag, 1))
    return "the zstd frame's flags";
  if (!set(ZSTD_c_nbWorkers, s.workers < 1 ? 1 : s.workers)) return "zstd's worker threads";
  if (s.longWindow) {
    int w = LongWindowLog(s.size);
    // libzstd 1.5.4 divides by zero estimating a long window's memory unless
    // these four are given.
    if (!set(ZSTD_c_windowLog, w) || !set(ZSTD_c_enableLongDistanceMatching, ZSTD_ps_enable) ||
        !set(ZSTD_c_ldmHashLog, w - 7 < ZSTD_HASHLOG_MIN ? ZSTD_HASHLOG_MIN : w - 7) ||
        !set(ZSTD_c_ldmMinMatch, 64) || !set(ZSTD_c_ldmBucketSizeLog, 3) ||
        !set(ZSTD_c_ldmHashRateLog, 7))
      return "zstd's long window";
    if (!set(ZSTD_c_jobSize, ZstdLongJobSize) || !set(ZSTD_c_overlapLog, 8)) return "zstd's jobs";
    return nullptr;
  }
  if (!set(ZSTD_c_enableLongDistanceMatching, ZSTD_ps_disable)) return "zstd's long window";
  // Levels 20 and 21 have windows of 32 and 64 MiB: zstd's own jobs, four
  // windows each, keep their seams few.
  if (ZSTD_getCParams(s.level, s.size, 0).windowLog <= 23 && !set(ZSTD_c_jobSize, ZstdJobSize))
    return "zstd's jobs";
  return nullptr;
}

}  // namespace

int ZstdEncoderWindowLog(const ZstdEncoderSettings& settings) {
  if (settings.longWindow) return LongWindowLog(settings.size);
  ZSTD_compressionParameters p = ZSTD_getCParams(settings.level, settings.size, 0);
  return static_cast<int>(p.windowLog);
}

ZstdStreamEncoder::ZstdStreamEncoder(const ZstdEncoderSettings& settings, Sink sink)
    : sink_(std::move(sink)) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  context_ = c;
  if (!c) {
    error_ = "not enough memory for the zstd encoder";
    return;
  }
  const char* refused = Configure(c, settings);
  if (refused) {
    error_ = std::string("libzstd refuses ") + refused;
    return;
  }
  if (ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(c, settings.size))) {
    error_ = "libzstd refuses the input's size";
    return;
  }
  outSize_ = ZSTD_CStreamOutSize();
  out_ = static_cast<uint8_t*>(std::malloc(outSize_));
  if (!out_) error_ = "not enough memory for the zstd encoder";
}

ZstdStreamEncoder::~ZstdStreamEncoder() {
  ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(context_));
  std::free(out_);
}

bool ZstdStreamEncoder::Step(const uint8_t* data, size_t size, bool end) {
  if (!error_.empty()) return false;
  ZSTD_inBuffer in{data, size, 0};
  for (;;) {
    ZSTD_outBuffer out{out_, outSize_, 0};
    size_t left = ZSTD_compressStream2(static_cast<ZSTD_CCtx*>(context_), &out, &in,
                                       end ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(left)) {
      error_ = std::string("zstd: ") + ZSTD_getErrorName(left);
      return false;
    }
    for (size_t i = 0; i < out.pos && headerKept_ < sizeof header_; ++i)
      header_[headerKept_++] = out_[i];
    if (out.pos > 0) sink_(out_, out.pos);
    if (end ? left == 0 : in.pos == in.size) return true;
  }
}

bool ZstdStreamEncoder::Add(const uint8_t* data, size_t size) { return Step(data, size, false); }

bool ZstdStreamEncoder::Finish() { return Step(nullptr, 0, true); }

int ZstdStreamEncoder::FrameWindowLog() const {
  ZSTD_frameHeader h;
  if (headerKept_ == 0 || ZSTD_getFrameHeader(&h, header_, headerKept_) != 0) return 0;
  int log = CeilLog2(h.windowSize);
  return log < ZSTD_WINDOWLOG_MIN ? ZSTD_WINDOWLOG_MIN : log;
}

uint64_t ZstdFrameBound(uint64_t size) {
  // ZSTD_compressBound's own rule, in 64 bits; a job of zstd's workers adds
  // block headers only, which the rule's margin holds.
  return size + (size >> 8) + (size < (128u << 10) ? ((128u << 10) - size) >> 11 : 0);
}

size_t ZstdFastCompressedSize(const uint8_t* data, size_t size) {
  size_t bound = ZSTD_compressBound(size);
  auto* out = static_cast<uint8_t*>(std::malloc(bound));
  if (!out) return size;
  size_t n = ZSTD_compress(out, bound, data, size, 1);
  std::free(out);
  return ZSTD_isError(n) ? size : n;
}

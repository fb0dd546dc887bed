#include "codec/zstd_decoder.h"

#include <cstdlib>
#include <cstring>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// The workspace comes first and keeps the 8-byte alignment libzstd asks for.
size_t WorkspaceSize(int windowLog) {
  size_t size = ZSTD_estimateDStreamSize(size_t{1} << windowLog);
  return (size + 63) / 64 * 64;
}

ZstdStatus Fail(ZstdDecoder& d, const char* why) {
  d.problem = why;
  return ZstdStatus::Damaged;
}

bool Refuse(ZstdDecoder& d, const char* why) {
  d.problem = why;
  return false;
}

// More input behind what is left unread, which moves to the block's front;
// false once the reader has nothing more.
bool Fill(ZstdDecoder& d) {
  if (d.inputEnded) return false;
  size_t left = d.inputEnd - d.inputPos;
  if (left > 0 && d.inputPos > 0) std::memmove(d.input, d.input + d.inputPos, left);
  d.inputPos = 0;
  d.inputEnd = left;
  size_t room = ZstdInputBlockSize - left;
  size_t n = room == 0 ? 0 : d.reader(d.context, d.input + left, room);
  if (n == 0) {
    d.inputEnded = room != 0;
    return false;
  }
  d.inputEnd += n < room ? n : room;
  return true;
}

// Our own rules for the frame's header, before libzstd reads it: a static
// decoder would call a legacy frame an allocation error, and a frame other
// than its group declares is damage whatever libzstd makes of it.
bool HeaderIsSound(ZstdDecoder& d) {
  for (;;) {
    size_t have = d.inputEnd - d.inputPos;
    const uint8_t* p = d.input + d.inputPos;
    if (have >= 4) {
      uint32_t magic = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
      if (magic >= 0xFD2FB522u && magic <= 0xFD2FB527u)
        return Refuse(d, "a zstd frame of a format before zstd 0.8, which is not read");
      if (magic != ZSTD_MAGICNUMBER) return Refuse(d, "not a zstd frame");
    }
    ZSTD_frameHeader h;
    size_t r = ZSTD_getFrameHeader(&h, p, have);
    if (ZSTD_isError(r)) return Refuse(d, "the zstd frame's header is damaged");
    if (r == 0) {
      const char* why = nullptr;
      if (h.windowSize > (uint64_t{1} << d.frameWindowLog))
        why = "the zstd frame's window is larger than its group declares";
      else if (h.dictID != 0)
        why = "the zstd frame needs a dictionary";
      else if (h.frameContentSize != d.contentSize)
        why = "the zstd frame does not decode to the size its group declares";
      if (why) return Refuse(d, why);
      d.headerChecked = true;
      return true;
    }
    if (!Fill(d))
      return Refuse(d, have == 0 ? "the group holds no zstd frame"
                                 : "the data end inside the zstd frame's header");
  }
}

}  // namespace

size_t ZstdReservationSize(int windowLog) { return WorkspaceSize(windowLog) + ZstdInputBlockSize; }

bool ZstdReserve(ZstdDecoder& d, int windowLog) {
  if (windowLog < ZstdMinWindowLog) windowLog = ZstdMinWindowLog;
  if (windowLog > ZstdMaxWindowLog) return false;
  if (d.block && d.windowLog >= windowLog) return true;
  ZstdRelease(d);
  size_t size = ZstdReservationSize(windowLog);
  auto* block = static_cast<uint8_t*>(std::malloc(size));
  if (!block) return false;
  ZSTD_DStream* stream = ZSTD_initStaticDStream(block, WorkspaceSize(windowLog));
  if (!stream) {
    std::free(block);
    return false;
  }
  d.block = block;
  d.blockSize = size;
  d.windowLog = windowLog;
  d.stream = stream;
  d.input = block + WorkspaceSize(windowLog);
  return true;
}

void ZstdRelease(ZstdDecoder& d) {
  std::free(d.block);
  d = ZstdDecoder{};
}

void ZstdBeginFrame(ZstdDecoder& d, int windowLog, uint64_t contentSize, ZstdReadProc reader,
                    void* context) {
  d.reader = reader;
  d.context = context;
  d.frameWindowLog = windowLog;
  d.contentSize = contentSize;
  d.inputPos = d.inputEnd = 0;
  d.headerChecked = d.inputEnded = d.frameEnded = false;
  d.problem = nullptr;
  if (!d.stream) {
    d.problem = "no memory is reserved for the zstd decoder";
    return;
  }
  if (windowLog > d.windowLog) {
    d.problem = "the zstd frame's window is larger than the decoder holds";
    return;
  }
  // The window as declared: a frame that asks for more is refused by
  // libzstd too.
  if (ZSTD_isError(ZSTD_DCtx_reset(d.stream, ZSTD_reset_session_only)) ||
      ZSTD_isError(
          ZSTD_DCtx_setParameter(d.stream, ZSTD_d_windowLogMax,
                                 windowLog < ZstdMinWindowLog ? ZstdMinWindowLog : windowLog)))
    d.problem = "the zstd decoder cannot be set up";
}

ZstdStatus ZstdDecodeBlock(ZstdDecoder& d, uint8_t* out, size_t size, size_t& made) {
  made = 0;
  if (d.problem) return ZstdStatus::Damaged;
  if (d.frameEnded) return ZstdStatus::FrameEnd;
  if (!d.headerChecked && !HeaderIsSound(d)) return ZstdStatus::Damaged;
  while (made < size) {
    if (d.inputPos == d.inputEnd) Fill(d);
    ZSTD_inBuffer in{d.input, d.inputEnd, d.inputPos};
    ZSTD_outBuffer o;
    o.dst = out;
    o.size = size;
    o.pos = made;
    size_t before = made;
    size_t r = ZSTD_decompressStream(d.stream, &o, &in);
    d.inputPos = in.pos;
    made = o.pos;
    if (ZSTD_isError(r)) return Fail(d, ZSTD_getErrorName(r));
    if (r == 0) {
      // The frame is complete and all of it handed out; its input must end
      // with it.
      if (d.inputPos != d.inputEnd || Fill(d)) return Fail(d, "bytes follow the zstd frame");
      d.frameEnded = true;
      return ZstdStatus::FrameEnd;
    }
    if (made == before && d.inputPos == d.inputEnd && d.inputEnded)
      return Fail(d, "the data end before the zstd frame does");
  }
  return ZstdStatus::Going;
}

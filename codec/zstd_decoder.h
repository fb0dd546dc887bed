#pragma once
// The zstd decoder of the solid groups (docs/zstd.md): Debian's libzstd, its
// decoding half only, on one workspace reserved before anything runs, sized
// for the largest window the caller declares, so that nothing is allocated
// while it decodes. Input comes from a reader, as the LZSS decoder's does;
// output is asked for a block at a time, so that a caller can look for a key
// between blocks and stop at a file's end in the middle of a frame.

#include <cstddef>
#include <cstdint>

// zstd's own bounds of a frame's window, and the installer's limit: zstd's
// default limit for decoders (2^27, 128 MiB), which `zstd -d` also applies.
constexpr int ZstdMinWindowLog = 10;
constexpr int ZstdMaxWindowLog = 27;
// The input block: a zstd block is at most 128 KiB, and reads of this size go
// past the installer file's 64 KiB buffer straight into it.
constexpr size_t ZstdInputBlockSize = 128 * 1024;

// Fills `buffer` with up to `size` bytes of the frame; 0 at its end. A reader
// that finds its input damaged stops the run itself or returns 0.
using ZstdReadProc = size_t (*)(void* context, uint8_t* buffer, size_t size);

enum class ZstdStatus {
  Going,     // `size` bytes made, more to come
  FrameEnd,  // the frame is complete: its last bytes made, its input used up
  Damaged,   // not a frame this decoder takes, or one that breaks off (`problem` says why)
};

struct ZSTD_DCtx_s;

struct ZstdDecoder {
  // The reservation: the decoder's state, its window and the input block.
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  int windowLog = 0;  // the largest window it holds
  ZSTD_DCtx_s* stream = nullptr;
  uint8_t* input = nullptr;
  // The frame being decoded.
  ZstdReadProc reader = nullptr;
  void* context = nullptr;
  int frameWindowLog = 0;
  uint64_t contentSize = 0;
  size_t inputPos = 0, inputEnd = 0;
  bool headerChecked = false;
  bool inputEnded = false;
  bool frameEnded = false;
  const char* problem = nullptr;
};

// What a decoder for windows of up to 2^windowLog reserves.
size_t ZstdReservationSize(int windowLog);
// One block for windows of up to 2^windowLog (ZstdMinWindowLog to
// ZstdMaxWindowLog); already reserved for at least that, it changes nothing.
// False when the memory cannot be had or the window is beyond the limit.
bool ZstdReserve(ZstdDecoder& d, int windowLog);
void ZstdRelease(ZstdDecoder& d);

// A new frame, read through `reader`: one frame of the current format whose
// window is at most 2^windowLog (at most what is reserved) and that decodes
// to `contentSize` bytes. Nothing of an earlier frame carries over.
void ZstdBeginFrame(ZstdDecoder& d, int windowLog, uint64_t contentSize, ZstdReadProc reader,
                    void* context);
// Up to `size` decoded bytes into `out`, `made` of them: all `size` but at the
// frame's end or on damage. The frame's header is checked by our own rules
// before libzstd sees it (legacy formats, skippable frames, dictionaries and a
// window or size other than declared are refused), and its end must be the
// end of its input.
ZstdStatus ZstdDecodeBlock(ZstdDecoder& d, uint8_t* out, size_t size, size_t& made);

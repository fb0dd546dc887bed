#pragma once
// Reading the installer's own file. Errors come back as plain results; the
// engine decides what they mean.

#include <cstdint>

// The position is kept here, not in the kernel: a seek costs nothing, and
// reads go through one static buffer (one read per 64 KiB).
struct PlatformFile {
  int fd = -1;
  int64_t pos = 0;
};

// Opens an existing file read-only; `osPath` is in the OS's encoding.
bool PlatformOpenReadOnly(PlatformFile& file, const char* osPath);
// Reads `fd`, a file the caller has opened for reading its own way (the
// tool refuses pipes and devices before it reads); closed by PlatformClose.
void PlatformAdoptFile(PlatformFile& file, int fd);
// -1 when the size cannot be had.
int64_t PlatformFileSize(const PlatformFile& file);
bool PlatformSeek(PlatformFile& file, int64_t pos);
int64_t PlatformPosition(const PlatformFile& file);
// Reads up to `count` bytes, fewer only at the end of the file; 0 on failure.
uint32_t PlatformRead(PlatformFile& file, uint8_t* buffer, uint32_t count);
void PlatformClose(PlatformFile& file);

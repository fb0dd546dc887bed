#pragma once
// Reading the installer's own file. Errors come back as plain results; the
// engine decides what they mean.

#include <cstdint>

struct PlatformFile {
  int fd = -1;
};

// Opens an existing file read-only; `osPath` is in the OS's encoding.
bool PlatformOpenReadOnly(PlatformFile& file, const char* osPath);
// -1 when the size cannot be had.
int64_t PlatformFileSize(const PlatformFile& file);
bool PlatformSeek(PlatformFile& file, int64_t pos);
// -1 when the position cannot be had.
int64_t PlatformPosition(const PlatformFile& file);
// Reads up to `count` bytes, fewer only at the end of the file; 0 on failure.
uint32_t PlatformRead(PlatformFile& file, uint8_t* buffer, uint32_t count);
void PlatformClose(PlatformFile& file);

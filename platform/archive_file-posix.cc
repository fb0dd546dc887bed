#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/archive_file.h"

namespace {

constexpr uint32_t ReadBufferSize = 64 * 1024;

// Bytes [bufferStart, bufferStart + bufferLength) of the file open as
// bufferFd. One file reads through it at a time; another one, or the same
// descriptor number reused, starts it afresh.
uint8_t readBuffer[ReadBufferSize];
int bufferFd = -1;
int64_t bufferStart = 0;
uint32_t bufferLength = 0;

// pread: the kernel's position is never used, so none is ever set.
ssize_t ReadAt(int fd, uint8_t* into, uint32_t count, int64_t pos) {
  ssize_t n;
  do {
    n = pread(fd, into, count, static_cast<off_t>(pos));
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

bool PlatformOpenReadOnly(PlatformFile& file, const char* osPath) {
  int fd;
  do {
    fd = open(osPath, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  PlatformAdoptFile(file, fd);
  return true;
}

void PlatformAdoptFile(PlatformFile& file, int fd) {
  file.fd = fd;
  file.pos = 0;
  if (bufferFd == fd) bufferFd = -1;
}

int64_t PlatformFileSize(const PlatformFile& file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool PlatformSeek(PlatformFile& file, int64_t pos) {
  if (pos < 0 || file.fd < 0) return false;
  file.pos = pos;
  return true;
}

int64_t PlatformPosition(const PlatformFile& file) { return file.fd < 0 ? -1 : file.pos; }

uint32_t PlatformRead(PlatformFile& file, uint8_t* buffer, uint32_t count) {
  if (file.fd < 0) return 0;
  uint32_t done = 0;
  while (done < count) {
    if (bufferFd == file.fd && file.pos >= bufferStart && file.pos < bufferStart + bufferLength) {
      uint32_t at = static_cast<uint32_t>(file.pos - bufferStart);
      uint32_t n = bufferLength - at;
      if (n > count - done) n = count - done;
      std::memcpy(buffer + done, readBuffer + at, n);
      done += n;
      file.pos += n;
      continue;
    }
    // A request of a whole buffer or more goes straight to its place.
    bool direct = count - done >= ReadBufferSize;
    ssize_t n = direct ? ReadAt(file.fd, buffer + done, count - done, file.pos)
                       : ReadAt(file.fd, readBuffer, ReadBufferSize, file.pos);
    if (n < 0) return 0;
    if (n == 0) break;
    if (direct) {
      done += static_cast<uint32_t>(n);
      file.pos += n;
    } else {
      bufferFd = file.fd;
      bufferStart = file.pos;
      bufferLength = static_cast<uint32_t>(n);
    }
  }
  return done;
}

void PlatformClose(PlatformFile& file) {
  if (file.fd >= 0) close(file.fd);
  if (bufferFd == file.fd) bufferFd = -1;
  file.fd = -1;
  file.pos = 0;
}

/*
 * Reads through a POSIX descriptor: PlatformOpenReadOnly stores it in file.fd, PlatformSeek and
 * PlatformRead move its one kernel offset, and PlatformClose gives it up.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

bool PlatformOpenReadOnly(PlatformFile& file, const char* osPath) {
  int fd;
  do {
    fd = open(osPath, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  // open with O_RDONLY succeeds on a directory too, so that is refused here; file.fd is set only
  // on success.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  file.fd = fd;
  return true;
}

int64_t PlatformFileSize(const PlatformFile& file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool PlatformSeek(PlatformFile& file, int64_t pos) {
  if (pos < 0) return false;
  return lseek(file.fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

int64_t PlatformPosition(const PlatformFile& file) {
  return static_cast<int64_t>(lseek(file.fd, 0, SEEK_CUR));
}

uint32_t PlatformRead(PlatformFile& file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(file.fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Bytes that earlier rounds read are given up as well, so 0 can mean an error, the end of the
    // file or a zero count.
    if (n < 0) return 0;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void PlatformClose(PlatformFile& file) {
  if (file.fd >= 0) close(file.fd);
  // Makes a second close do nothing.
  file.fd = -1;
}

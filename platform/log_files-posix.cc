// The install logs' files on Linux, in DIR/.zendrak.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/log_files.h"
#include "platform/target_dirs-posix.h"
#include "platform/write_all.h"
#include "text/cp437.h"

namespace {

const char LogDirName[] = ".zendrak";

// `top` is only borrowed: the caller keeps its descriptor, while `logs` gets one of its own for
// .zendrak and a duplicate for the directory above. On failure `logs` stays empty and errno tells
// why.
bool OpenIn(int top, bool make, PlatformLogDir& logs) {
  logs = PlatformLogDir{};
  // EEXIST is no failure here, whatever stands under the name: the open below accepts only a
  // directory.
  if (make && mkdirat(top, LogDirName, 0777) != 0 && errno != EEXIST) return false;
  int fd;
  do {
    fd = openat(top, LogDirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) errno = ENOTDIR;
    return false;
  }
  logs.top = fcntl(top, F_DUPFD_CLOEXEC, 0);
  if (logs.top < 0) {
    // close may overwrite errno, so the cause is kept across it.
    int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  logs.fd = fd;
  return true;
}

}  // namespace

bool PlatformOpenLogDir(const uint8_t* dir, int length, bool make, PlatformLogDir& logs) {
  static char osPath[PATH_MAX];
  // The directory the names go into: up to the last '/'.
  int top = length;
  while (top > 0 && dir[top - 1] != '/') --top;
  // For "data/" `top` is 5; for "data" it is 0 and the current directory is used.
  if (!Cp437PathToOs(dir, top, osPath, sizeof osPath)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // A held descriptor belongs to its holder and is left open; only one opened below is closed
  // here.
  int held = HeldTargetDirectory(osPath);
  if (held >= 0) return OpenIn(held, make, logs);
  int fd;
  do {
    fd = open(top == 0 ? "." : osPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool opened = OpenIn(fd, make, logs);
  int error = errno;
  close(fd);
  errno = error;
  return opened;
}

bool PlatformOpenLogDirIn(const PlatformTree& tree, bool make, PlatformLogDir& logs) {
  return OpenIn(tree.fd, make, logs);
}

void PlatformCloseLogDir(PlatformLogDir& logs) {
  if (logs.fd >= 0) close(logs.fd);
  if (logs.top >= 0) close(logs.top);
  logs = PlatformLogDir{};
}

// `top` is taken out of `logs` first, so that the closing leaves it open for unlinkat, which needs
// the parent. `logs` ends empty whether or not the removal works, so a caller that goes on must
// open it again.
bool PlatformRemoveLogDir(PlatformLogDir& logs) {
  int top = logs.top;
  logs.top = -1;
  PlatformCloseLogDir(logs);
  bool removed = top >= 0 && unlinkat(top, LogDirName, AT_REMOVEDIR) == 0;
  int error = errno;
  if (top >= 0) close(top);
  errno = error;
  return removed;
}

int PlatformOpenLogFile(const PlatformLogDir& logs, const char* name, LogOpen how) {
  int flags = O_CLOEXEC | O_NOFOLLOW;
  switch (how) {
    case LogOpen::Read:
      // Without O_NONBLOCK a FIFO under the name would block the open until a writer came; the
      // check below then turns it away.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case LogOpen::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
    case LogOpen::Create:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd;
  do {
    fd = openat(logs.fd, name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) errno = EINVAL;  // a link where a log should be
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int64_t PlatformReadLogFile(int fd, uint8_t* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int64_t PlatformLogFileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool PlatformWriteLogFile(int fd, const char* data, size_t count) {
  return WriteAll(fd, data, count);
}

bool PlatformCutLogFile(int fd, int64_t length) { return ftruncate(fd, length) == 0; }

void PlatformCloseLogFile(int fd) {
  if (fd >= 0) close(fd);
}

bool PlatformRenameLogFile(const PlatformLogDir& logs, const char* from, const char* to) {
  return renameat(logs.fd, from, logs.fd, to) == 0;
}

bool PlatformRemoveLogFile(const PlatformLogDir& logs, const char* name) {
  return unlinkat(logs.fd, name, 0) == 0;
}

int PlatformListLogFiles(const PlatformLogDir& logs, const char* suffix, char (*names)[256],
                         int max) {
  // Opened anew because fdopendir takes the descriptor over and closedir closes it, while
  // `logs.fd` must stay usable. A new open also starts at the first entry on each call.
  int fd = openat(logs.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return 0;
  }
  size_t tail = std::strlen(suffix);
  int count = 0;
  while (dirent* e = readdir(d)) {
    size_t n = std::strlen(e->d_name);
    if (n <= tail || std::strcmp(e->d_name + n - tail, suffix) != 0) continue;
    // In byte order, as the shell lists them.
    if (count < max) {
      // With a.log and c.log held, b.log gets `at` 1: c.log moves to 2 and b.log takes its place.
      // Moving from the end down keeps a name from being overwritten before it is copied.
      int at = count;
      while (at > 0 && std::strcmp(names[at - 1], e->d_name) > 0) --at;
      for (int i = count; i > at; --i) std::memcpy(names[i], names[i - 1], 256);
      std::memcpy(names[at], e->d_name, n + 1);
    }
    ++count;
  }
  closedir(d);
  return count;
}

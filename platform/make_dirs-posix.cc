#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/make_dirs.h"

namespace {

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, `path` NUL-terminated and writable. Each step from the top: one
// that exists already is no failure; whether the whole path was made is
// seen at the end.
bool MakeAll(char* path) {
  if (IsDirectory(path)) return true;
  size_t end = std::strlen(path);
  for (size_t i = 1; i <= end; ++i) {
    if (i < end && path[i] != '/') continue;
    char saved = path[i];
    path[i] = '\0';
    int error = path[i - 1] == '/' || mkdir(path, 0777) == 0 ? 0 : errno;
    bool fine = error == 0 || error == EEXIST || IsDirectory(path);
    path[i] = saved;
    if (!fine) {
      errno = error;
      return false;
    }
  }
  return IsDirectory(path) || (errno = ENOTDIR, false);
}

int OpenIn(int dirFd, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dirFd, name, flags | O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool PlatformMakeDirectories(const uint8_t* path, int length) {
  static char osPath[PATH_MAX];
  if (length <= 0 || std::memchr(path, 0, static_cast<size_t>(length))) return false;
  return Cp437PathToOs(path, length, osPath, sizeof osPath) && MakeAll(osPath);
}

bool PlatformOpenDirMaking(PlatformDir& dir, const char* osPath, bool& made) {
  static char path[PATH_MAX];
  made = false;
  size_t length = std::strlen(osPath);
  if (length == 0 || length >= sizeof path) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, osPath, length + 1);
  if (!MakeAll(path)) return false;
  made = true;
  dir.fd = OpenIn(AT_FDCWD, path, 0);
  return dir.fd >= 0;
}

bool PlatformOpenParents(const PlatformDir& top, const char* osName, ParentWalk& walk) {
  int fd = fcntl(top.fd, F_DUPFD_CLOEXEC, 0);
  const char* step = osName;
  for (const char* slash; fd >= 0 && (slash = std::strchr(step, '/')) != nullptr; step = slash + 1) {
    char part[NAME_MAX + 1];
    size_t length = static_cast<size_t>(slash - step);
    if (length == 0 || (length == 1 && step[0] == '.')) continue;
    walk.failedStep = step;
    walk.failedLength = static_cast<int>(length);
    if (length > NAME_MAX) {
      close(fd);
      errno = ENAMETOOLONG;
      walk.couldNotMake = true;
      return false;
    }
    std::memcpy(part, step, length);
    part[length] = '\0';
    walk.couldNotMake = mkdirat(fd, part, 0777) != 0 && errno != EEXIST;
    int sub = walk.couldNotMake ? -1 : OpenIn(fd, part, O_NOFOLLOW);
    int error = errno;
    close(fd);
    fd = sub;
    errno = error;
  }
  walk.parent.fd = fd;
  walk.base = step;
  return fd >= 0;
}

void PlatformReleaseDir(PlatformDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  dir.fd = -1;
}

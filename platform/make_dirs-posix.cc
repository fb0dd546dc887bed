/*
 * Walks a path from its top, creating one component at a time by cutting the string in place at
 * each '/', then opens the result and keeps its descriptor. The walk writes into its argument, so
 * the opening function first copies the caller's constant path into a static buffer.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/make_dirs.h"

namespace {

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Each step from the top: one that exists already is no failure; whether
// the whole path was made is seen at the end.
bool MakeDirectoryPath(char* path) {
  if (IsDirectory(path)) return true;
  size_t end = std::strlen(path);
  for (size_t i = 1; i <= end; ++i) {
    if (i < end && path[i] != '/') continue;
    char saved = path[i];
    path[i] = '\0';
    // In "/a//b" the cuts give "/a", "/a/" and "/a//b"; the middle one ends in '/' and needs no
    // mkdir. errno is kept here because the stat below may overwrite it.
    int error = path[i - 1] == '/' || mkdir(path, 0777) == 0 ? 0 : errno;
    bool fine = error == 0 || error == EEXIST || IsDirectory(path);
    path[i] = saved;
    if (!fine) {
      errno = error;
      return false;
    }
  }
  // A plain file as the last component passes the loop as EEXIST, so only this check turns it
  // down.
  return IsDirectory(path) || (errno = ENOTDIR, false);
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
  if (!MakeDirectoryPath(path)) return false;
  made = true;
  do {
    dir.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir.fd < 0 && errno == EINTR);
  return dir.fd >= 0;
}

void PlatformReleaseDir(PlatformDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  dir.fd = -1;
}

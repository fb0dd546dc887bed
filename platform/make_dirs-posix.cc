#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/make_dirs.h"

namespace {

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool PlatformMakeDirectories(const uint8_t* path, int length) {
  static char osPath[PATH_MAX];
  if (length <= 0 || std::memchr(path, 0, static_cast<size_t>(length))) return false;
  if (!Cp437PathToOs(path, length, osPath, sizeof osPath)) return false;
  if (IsDirectory(osPath)) return true;
  // Each step from the top: a step that exists already is no failure, and
  // whether the whole path was made is seen at the end.
  size_t end = std::strlen(osPath);
  for (size_t i = 1; i <= end; ++i) {
    if (i < end && osPath[i] != '/') continue;
    char saved = osPath[i];
    osPath[i] = '\0';
    if (osPath[i - 1] != '/' && mkdir(osPath, 0777) != 0 && errno != EEXIST && !IsDirectory(osPath)) {
      osPath[i] = saved;
      return false;
    }
    osPath[i] = saved;
  }
  return IsDirectory(osPath);
}

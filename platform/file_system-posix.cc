// The room on a file system, and the mounts below a directory, on Linux.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_system.h"
#include "platform/roots-posix.h"
#include "platform/target_dirs-posix.h"
#include "text/cp437.h"

namespace {

// On false, `space` is untouched and errno holds the reason, which PlatformSpaceOf needs to decide
// whether to climb.
bool SpaceAt(const char* osPath, SpaceOnDisk& space) {
  struct statvfs fs;
  struct stat st;
  int r;
  do {
    r = statvfs(osPath, &fs);
  } while (r != 0 && errno == EINTR);
  if (r != 0 || stat(osPath, &st) != 0) return false;
  // Root may also use the blocks and inodes a file system reserves, so it gets the larger counts.
  bool root = geteuid() == 0;
  space.device = st.st_dev;
  // The block counts are in units of f_frsize; f_bsize stands in when that is zero.
  space.blockSize = fs.f_frsize > 0 ? fs.f_frsize : fs.f_bsize;
  space.freeBytes = static_cast<uint64_t>(root ? fs.f_bfree : fs.f_bavail) * space.blockSize;
  space.freeInodes = root ? fs.f_ffree : fs.f_favail;
  // Some file systems, such as btrfs, report no inode total; a free count of 0 then does not mean
  // full.
  space.countsInodes = fs.f_files > 0;
  space.noExec = (fs.f_flag & ST_NOEXEC) != 0;
  space.readOnly = (fs.f_flag & ST_RDONLY) != 0;
  // Creating an entry takes both write and search permission, checked here for the effective user.
  space.writable = faccessat(AT_FDCWD, osPath, W_OK | X_OK, AT_EACCESS) == 0;
  return true;
}

// What ForEachMountPoint hands on, for one call at a time.
struct Below {
  char real[PATH_MAX];
  size_t realLength;
  MountBelow* out;
  int max;
  int count;
} below;

// With "/opt" as the directory, "/opt/data" is stored as "data/", length 5.
void TakeMount(const char* mountPoint, size_t length, const char*) {
  size_t n = below.realLength;
  // "/" holds every other mount point; "/a" holds "/a/b", not "/ab".
  size_t skip = n == 1 ? 1 : n + 1;
  // The length test comes before memcmp, which keeps the comparison inside `mountPoint`; it also
  // drops the directory itself.
  if (below.count == below.max || length <= skip || std::memcmp(mountPoint, below.real, n) != 0 ||
      (n > 1 && mountPoint[n] != '/'))
    return;
  MountBelow& m = below.out[below.count];
  const char* rel = mountPoint + skip;
  size_t relLength = length - skip;
  while (relLength > 0 && rel[relLength - 1] == '/') --relLength;
  if (relLength == 0 ||
      !OsNameToCp437(rel, relLength, m.path, static_cast<int>(sizeof m.path) - 1, m.length))
    return;
  m.path[m.length++] = '/';
  // A mount that cannot be examined is not counted, and the next one overwrites its slot.
  if (SpaceAt(mountPoint, m.space)) ++below.count;
}

}  // namespace

// If only "/opt" exists of "/opt/game/data", `existing` becomes 4.
bool PlatformSpaceOf(const char* osDir, SpaceOnDisk& space, size_t& existing) {
  static char path[PATH_MAX];
  size_t length = std::strlen(osDir);
  if (length >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path, osDir, length + 1);
  // From the whole path up, a step at a time: the nearest ancestor there is.
  for (size_t end = length; end > 0;) {
    while (end > 1 && path[end - 1] == '/') --end;  // "/" stays "/"
    path[end] = '\0';
    if (SpaceAt(path, space)) {
      existing = end;
      return true;
    }
    // Only a missing part justifies climbing; after another error, an ancestor's figures might
    // describe a different file system.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    while (end > 0 && path[end - 1] != '/') --end;
  }
  // No part of a relative path exists, so it would begin in the current directory.
  existing = 0;
  return SpaceAt(".", space);
}

int PlatformMountsBelow(const char* osDir, MountBelow* out, int max) {
  int fd = open(*osDir ? osDir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // readlink adds no NUL, hence the byte held back.
  ssize_t n = readlink(ProcPath(fd), below.real, sizeof below.real - 1);
  close(fd);
  if (n <= 0 || below.real[0] != '/') return 0;
  while (n > 1 && below.real[n - 1] == '/') --n;
  below.real[n] = '\0';
  below.realLength = static_cast<size_t>(n);
  below.out = out;
  below.max = max;
  below.count = 0;
  ForEachMountPoint(TakeMount);
  return below.count;
}

uint16_t PlatformCreationMask() { return static_cast<uint16_t>(umaskBits & 0777); }

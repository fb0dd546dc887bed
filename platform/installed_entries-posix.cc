// Entries below a directory on Linux, reached step by step with openat.
//
// The directories of the last path stay open as levels, so that the next
// path is reached from the deepest directory the two share: entries come in
// tree order, and most share their directory with the one before.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/installed_entries.h"
#include "platform/target_dirs-posix.h"

namespace {

struct Level {
  int fd;
  size_t end;  // where the level's path ends in `heldPath`, behind its '/'
};
constexpr int MaxLevels = 130;
Level levels[MaxLevels];
int levelCount = 0;  // level 0: the tree itself, not ours to close
char heldPath[PATH_MAX];
int heldTree = -1;
bool heldFollow = false;

void CloseLevelsFrom(int keep) {
  while (levelCount > keep) {
    --levelCount;
    if (levelCount > 0) close(levels[levelCount].fd);
  }
}

// The directory of `osPath` (every step of it but the last), held; -1 with
// the look's stepMissing or refused set when the way is not there.
int ParentOf(PlatformTree& tree, const char* osPath, bool follow, const char*& base,
             EntryLook& look) {
  const char* slash = std::strrchr(osPath, '/');
  size_t split = slash ? static_cast<size_t>(slash - osPath) + 1 : 0;
  base = osPath + split;
  if (split >= sizeof heldPath) {
    look.refused = ENAMETOOLONG;
    return -1;
  }
  int keep = 1;
  if (levelCount > 0 && heldTree == tree.fd && heldFollow == follow) {
    while (keep < levelCount && levels[keep].end <= split &&
           std::memcmp(heldPath + levels[keep - 1].end, osPath + levels[keep - 1].end,
                       levels[keep].end - levels[keep - 1].end) == 0)
      ++keep;
    CloseLevelsFrom(keep);
  } else {
    CloseLevelsFrom(0);
    levels[0] = {tree.fd, 0};
    levelCount = 1;
    heldTree = tree.fd;
    heldFollow = follow;
  }
  std::memcpy(heldPath, osPath, split);
  for (size_t pos = levels[levelCount - 1].end; pos < split;) {
    size_t next =
        static_cast<size_t>(static_cast<const char*>(std::memchr(osPath + pos, '/', split - pos)) -
                            osPath) +
        1;
    char step[NAME_MAX + 1];
    size_t n = next - 1 - pos;
    if (n == 0 || n > NAME_MAX || levelCount == MaxLevels) {
      look.refused = n == 0 ? ENOENT : ENAMETOOLONG;
      return -1;
    }
    std::memcpy(step, osPath + pos, n);
    step[n] = '\0';
    int fd = openat(levels[levelCount - 1].fd, step,
                    O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      if (errno == ENOENT)
        look.stepMissing = true;
      else
        look.refused = errno == ELOOP ? ENOTDIR : errno;  // a link where a directory must be
      return -1;
    }
    levels[levelCount++] = {fd, next};
    pos = next;
  }
  return levels[levelCount - 1].fd;
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// The parent and last step of `osPath` for a call that acts on it; false,
// errno set, when the way is not there.
bool Reach(PlatformTree& tree, const char* osPath, int& dirFd, const char*& base) {
  EntryLook look;
  dirFd = ParentOf(tree, osPath, false, base, look);
  if (dirFd >= 0 && *base != '\0') return true;
  errno = *base == '\0' ? EISDIR : look.refused != 0 ? look.refused : ENOENT;
  return false;
}

}  // namespace

bool PlatformOpenTree(const char* osDir, PlatformTree& tree) {
  do {
    tree.fd = open(*osDir ? osDir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (tree.fd < 0 && errno == EINTR);
  return tree.fd >= 0;
}

void PlatformCloseTree(PlatformTree& tree) {
  if (heldTree == tree.fd) {
    CloseLevelsFrom(0);
    heldTree = -1;
  }
  if (tree.fd >= 0) close(tree.fd);
  tree.fd = -1;
}

void PlatformLookAt(PlatformTree& tree, const char* osPath, bool followSteps, EntryLook& look) {
  look = EntryLook{};
  const char* base;
  int dirFd = ParentOf(tree, osPath, followSteps, base, look);
  if (dirFd < 0) return;
  struct stat st;
  if (fstatat(dirFd, *base ? base : ".", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) look.refused = errno == ENOTDIR ? ENOTDIR : errno;
    return;
  }
  look.kind = KindOf(st.st_mode);
  look.size = static_cast<uint64_t>(st.st_size);
  look.allocated = static_cast<uint64_t>(st.st_blocks) * 512;
  look.linkCount = st.st_nlink;
  look.mode = static_cast<uint16_t>(st.st_mode & 0777);
  look.device = st.st_dev;
}

bool PlatformReadEntry(PlatformTree& tree, const char* osPath, uint8_t* buffer, size_t size,
                       void (*each)(const uint8_t* data, size_t count, void* context),
                       void* context) {
  int dirFd;
  const char* base;
  if (!Reach(tree, osPath, dirFd, base)) return false;
  // Never a FIFO's writer waited for, never a device opened for good.
  int fd;
  do {
    fd = openat(dirFd, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) errno = EINVAL;  // a link, no file
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (errno = EINVAL, false));
  while (ok) {
    ssize_t got = read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    each(buffer, static_cast<size_t>(got), context);
  }
  int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool PlatformReadLinkAt(PlatformTree& tree, const char* osPath, char* out, size_t cap,
                        size_t& length) {
  int dirFd;
  const char* base;
  if (!Reach(tree, osPath, dirFd, base)) return false;
  ssize_t n = readlinkat(dirFd, base, out, cap);
  if (n < 0) return false;
  length = static_cast<size_t>(n);
  return true;
}

bool PlatformRemoveEntry(PlatformTree& tree, const char* osPath, bool directory) {
  int dirFd;
  const char* base;
  if (!Reach(tree, osPath, dirFd, base)) return false;
  return unlinkat(dirFd, base, directory ? AT_REMOVEDIR : 0) == 0;
}

void PlatformLookAtTarget(const TargetRequest& request, EntryLook& look) {
  static char osPath[PATH_MAX];
  static char topPath[PATH_MAX];
  static PlatformTree top;
  look = EntryLook{};
  size_t at, split;
  if (request.top != nullptr || !ComposeTargetPath(request, osPath, sizeof osPath, at, split)) {
    look.refused = request.top != nullptr ? EINVAL : errno;
    return;
  }
  // The target directory, its path followed as typed; held for the next
  // look while the path stays the same. Missing: everything is new there.
  char saved = osPath[at];
  osPath[at] = '\0';
  if (top.fd < 0 || std::strcmp(topPath, osPath) != 0) {
    PlatformCloseTree(top);
    std::strcpy(topPath, osPath);
    if (!PlatformOpenTree(osPath, top)) {
      topPath[0] = '\0';
      osPath[at] = saved;
      if (errno == ENOENT) {
        look.stepMissing = true;
        return;
      }
      look.refused = errno;
      return;
    }
  }
  osPath[at] = saved;
  // The plain format puts a name that starts with '/' below the target
  // directory all the same.
  const char* rest = osPath + at;
  if (at > 0)
    while (*rest == '/') ++rest;
  PlatformLookAt(top, rest, !request.makeDirectories, look);
}

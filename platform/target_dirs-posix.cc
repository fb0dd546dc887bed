// The directories that installed files go into, on Linux.
//
// A target's directory is opened once and held by descriptor while further
// targets go into it. With an installer's manifest (and extracting) the
// name's directories are entered one step at a time, never through a link,
// each step held, so that the next name is reached from the deepest
// directory the two share.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/make_dirs.h"
#include "platform/target_dirs-posix.h"
#include "platform/target_dirs.h"
#include "text/cp437.h"

mode_t umaskBits = 022;

namespace {

// The directory of the last target, held open while targets go into it;
// heldTop: the caller's directory it lies below, or -1 for a path.
char heldPath[PATH_MAX];
int heldFd = -1;
int heldTop = -1;
bool heldRefusesUnnamed = false;
// Whether the held directory has a default ACL, which a new file's bits
// heed instead of the umask: unknown until a replaced file's bits depend
// on it.
enum class Acl { Unknown, None, Some };
Acl heldAcl = Acl::Unknown;

// The target directory as the first entry into it opened it (by the path
// the requests put in front of their names, links followed), held until
// the run lets go: every later entry into that path, and a program
// started there, finds this directory whatever stands under the path
// meanwhile. targetPath: the path up to its last '/', "" for the current
// directory.
char targetPath[PATH_MAX];
int targetFd = -1;

// The step of the name at which the last resolution failed.
char failedStep[NAME_MAX + 1];
bool failedMaking = false;

// Done at program start so that nothing is looked up while records run.
struct StartUp {
  StartUp() {
    umaskBits = umask(0);
    umask(umaskBits);
  }
} startUp;

// The directories entered step by step (an installer with a manifest):
// level 0 the target directory, each further one a step of the name below
// it, each held open, so that the next entry's directory is reached from
// the deepest one the two paths share. `end`: where the level's path ends
// in heldPath, behind its '/'. A name of 255 bytes has at most 128 steps.
struct Level {
  int fd;
  size_t end;
};
constexpr int MaxLevels = 130;
Level levels[MaxLevels];
int levelCount = 0;

void CloseLevelsFrom(int keep) {
  while (levelCount > keep) close(levels[--levelCount].fd);
}

// Lets go of the directory of the last target (the target directory stays
// held).
void ReleaseHeld() {
  // The held directory is the deepest level when there are levels.
  if (levelCount > 0)
    CloseLevelsFrom(0);
  else if (heldFd >= 0)
    close(heldFd);
  heldFd = -1;
  heldTop = -1;
  heldPath[0] = '\0';
  heldAcl = Acl::Unknown;
}

// One step below `fd`, never through a link; made when missing. A step
// that fails is kept for PlatformFailedStep.
int EnterStep(int fd, const char* step) {
  int sub = openat(fd, step, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  failedMaking = false;
  if (sub < 0 && errno == ENOENT) {
    failedMaking = mkdirat(fd, step, 0777) != 0 && errno != EEXIST;
    if (!failedMaking) sub = openat(fd, step, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (sub < 0 && errno == ELOOP) errno = ENOTDIR;  // a link where a directory must be
  if (sub < 0) {
    int error = errno;
    size_t length = std::strlen(step);
    if (length > NAME_MAX) length = NAME_MAX;
    std::memcpy(failedStep, step, length);
    failedStep[length] = '\0';
    errno = error;
  }
  return sub;
}

// Holds `fd`, the directory `osPath`, as the run's target directory; false
// (fd closed) when it cannot be held.
bool HoldTarget(int fd, const char* osPath) {
  if (targetFd >= 0) close(targetFd);
  targetFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (targetFd < 0) {
    int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  std::strcpy(targetPath, osPath);
  return true;
}

// The target directory: the caller's, or osPath up to `top`, made with its
// parents when missing; links in that path are followed, as it was typed,
// by the first entry only.
int OpenTop(const TargetRequest& r, char* osPath, size_t top) {
  if (r.top) return fcntl(r.top->fd, F_DUPFD_CLOEXEC, 0);
  char atTop = osPath[top];
  osPath[top] = '\0';
  int fd;
  if (targetFd >= 0 && std::strcmp(targetPath, osPath) == 0) {
    fd = fcntl(targetFd, F_DUPFD_CLOEXEC, 0);
  } else {
    const char* topPath = top == 0 ? "." : osPath;
    fd = open(topPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && top > 0 && MakeDirectoryPath(osPath))
      fd = open(topPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !HoldTarget(fd, osPath)) fd = -1;
  }
  osPath[top] = atTop;
  return fd;
}

// The caller's directory the held one lies below, or -1.
int TopKey(const TargetRequest& r) { return r.top ? r.top->fd : -1; }

// Holds the directory osPath[0..split) (its '/' at split - 1, or split 0),
// entered from the deepest held level it shares with the last one.
int EnterLevels(const TargetRequest& r, char* osPath, size_t top, size_t split) {
  int keep = 0;
  if (levelCount > 0 && heldTop == TopKey(r) && levels[0].end == top &&
      std::memcmp(heldPath, osPath, top) == 0) {
    keep = 1;
    while (keep < levelCount && levels[keep].end <= split &&
           std::memcmp(heldPath + levels[keep - 1].end, osPath + levels[keep - 1].end,
                       levels[keep].end - levels[keep - 1].end) == 0)
      ++keep;
  }
  if (keep == 0) {
    ReleaseHeld();
    int fd = OpenTop(r, osPath, top);
    if (fd < 0) return -1;
    levels[0] = {fd, top};
    levelCount = 1;
  } else {
    CloseLevelsFrom(keep);
  }
  heldFd = -1;
  heldPath[0] = '\0';
  for (size_t pos = levels[levelCount - 1].end; pos < split;) {
    char* slash = std::strchr(osPath + pos, '/');
    size_t next = static_cast<size_t>(slash - osPath) + 1;
    *slash = '\0';
    bool skip = osPath[pos] == '\0' || std::strcmp(osPath + pos, ".") == 0;
    int fd =
        skip || levelCount == MaxLevels ? -2 : EnterStep(levels[levelCount - 1].fd, osPath + pos);
    *slash = '/';
    if (fd == -2 && !skip) errno = ENAMETOOLONG;
    if (fd == -1 || (fd == -2 && !skip)) {
      CloseLevelsFrom(0);
      return -1;
    }
    if (fd >= 0) levels[levelCount++] = {fd, next};
    pos = next;
  }
  return levels[levelCount - 1].fd;
}

// A default ACL on the held directory (read through /proc/self/fd, which
// an O_PATH descriptor needs), looked up once per directory.
bool HeldDirectoryHasDefaultAcl() {
  if (heldAcl == Acl::Unknown) {
    ssize_t n = getxattr(ProcPath(heldFd), "system.posix_acl_default", nullptr, 0);
    heldAcl = n < 0 && (errno == ENODATA || errno == EOPNOTSUPP) ? Acl::None : Acl::Some;
  }
  return heldAcl == Acl::Some;
}

}  // namespace

const char* ProcPath(int fd) {
  static char path[32] = "/proc/self/fd/";
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  char* p = path + 14;
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return path;
}

bool ComposeTargetPath(const TargetRequest& r, char* osPath, size_t cap, size_t& top,
                       size_t& split) {
  if (r.nameLength <= 0) return Refuse(ENOENT);
  int dirLength = r.top ? 0 : r.dirLength;
  if (std::memchr(r.name, 0, static_cast<size_t>(r.nameLength)) ||
      (dirLength > 0 && std::memchr(r.dir, 0, static_cast<size_t>(dirLength))))
    return Refuse(EINVAL);
  osPath[0] = '\0';
  if (dirLength > 0 && !Cp437PathToOs(r.dir, dirLength, osPath, cap)) return Refuse(ENAMETOOLONG);
  size_t osDirLength = std::strlen(osPath);
  if (!Cp437PathToOs(r.name, r.nameLength, osPath + osDirLength, cap - osDirLength))
    return Refuse(ENAMETOOLONG);
  size_t length = std::strlen(osPath);
  const char* slash = std::strrchr(osPath, '/');
  split = slash ? static_cast<size_t>(slash - osPath) + 1 : 0;
  if (split == length) return Refuse(EISDIR);
  if (length - split > NameMax) return Refuse(ENAMETOOLONG);
  // The target directory: up to its last '/' (it always ends in one, but
  // the name is put behind it unchanged).
  top = osDirLength;
  while (top > 0 && osPath[top - 1] != '/') --top;
  return true;
}

bool ResolveTarget(const TargetRequest& r, int& dirFd, const char*& base) {
  static char osPath[PATH_MAX];
  failedStep[0] = '\0';
  size_t top, split;
  if (!ComposeTargetPath(r, osPath, sizeof osPath, top, split)) return false;
  base = osPath + split;
  char saved = osPath[split];
  osPath[split] = '\0';
  if (heldFd >= 0 && heldTop == TopKey(r) && std::strcmp(heldPath, osPath) == 0) {
    osPath[split] = saved;
    dirFd = heldFd;
    return true;
  }
  int fd;
  if (r.makeDirectories) {
    fd = EnterLevels(r, osPath, top, split);
  } else {
    ReleaseHeld();
    fd = OpenTop(r, osPath, top);
    // The plain format: the name's directories must exist; links on the
    // way are followed, as they always were. The name is put behind the
    // target directory unchanged, so one that starts with '/' goes below
    // it ("t/" and "/x/f" is t//x/f), never to where it leads alone; behind
    // the current directory (no target directory) it is a path of its own.
    const char* sub = osPath + top;
    if (top > 0)
      while (*sub == '/') ++sub;
    if (fd >= 0 && *sub != '\0') {
      int subFd = openat(fd, sub, O_PATH | O_DIRECTORY | O_CLOEXEC);
      int error = errno;
      close(fd);
      fd = subFd;
      errno = error;
    }
  }
  if (fd < 0) {
    osPath[split] = saved;
    return false;
  }
  std::memcpy(heldPath, osPath, split + 1);
  heldFd = fd;
  heldTop = TopKey(r);
  heldRefusesUnnamed = false;
  heldAcl = Acl::Unknown;
  osPath[split] = saved;
  dirFd = fd;
  return true;
}

int OpenSubdirectory(int dirFd, const char* osName) {
  return openat(dirFd, osName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void HoldSubdirectory(int fd, const char* osName) {
  size_t parent = std::strlen(heldPath);
  size_t length = std::strlen(osName);
  if (levelCount == 0 || levelCount == MaxLevels || levels[levelCount - 1].fd != heldFd ||
      parent + length + 2 > sizeof heldPath) {
    close(fd);
    return;
  }
  std::memcpy(heldPath + parent, osName, length);
  heldPath[parent + length] = '/';
  heldPath[parent + length + 1] = '\0';
  levels[levelCount++] = {fd, parent + length + 1};
  heldFd = fd;
  heldRefusesUnnamed = false;
  heldAcl = Acl::Unknown;
}

bool HeldRefusesUnnamed(int dirFd) { return dirFd == heldFd && heldRefusesUnnamed; }

void NoteRefusesUnnamed(int dirFd) {
  if (dirFd == heldFd) heldRefusesUnnamed = true;
}

bool MayHaveDefaultAcl(int dirFd) { return dirFd != heldFd || HeldDirectoryHasDefaultAcl(); }

int HeldTargetDirectory(const char* osPath) {
  return targetFd >= 0 && std::strcmp(targetPath, osPath) == 0 ? targetFd : -1;
}

void PlatformReleaseTargetDirectory() {
  ReleaseHeld();
  if (targetFd >= 0) close(targetFd);
  targetFd = -1;
  targetPath[0] = '\0';
}

const char* PlatformFailedStep(bool& making) {
  making = failedMaking;
  return failedStep;
}

// Installed files on Linux.
//
// A file is created with O_TMPFILE in its directory: it has no name until
// linkat gives it one (by descriptor, or through /proc/self/fd) once it is
// complete, stamped and has its bits, and linkat refuses a name that
// exists. A file that
// replaces one is linked under a temporary name ".NAME.zdk-XXXXXX" and
// renamed over it. Where the file system cannot make a file without a name,
// the file is written under that temporary name from the start. While a
// temporary name exists it is registered (platform/pending_files-posix.h),
// so that every way out of the process (PlatformExit, the signal handlers)
// removes it: a name created with the signals blocked until it is
// registered, the link of an unnamed file registered just before it is
// made as one that is ours only while it names our file. An unnamed file
// needs no clean-up: it goes with the process.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_clock.h"
#include "platform/make_dirs.h"
#include "platform/pending_files-posix.h"
#include "platform/target_file.h"
#include "platform/write_all.h"

namespace {

constexpr size_t NameMax = 255;
constexpr uint32_t WriteBufferSize = 1 << 20;

// Writes are gathered here: a small file takes one write, a large one a
// write per MiB.
uint8_t writeBuffer[WriteBufferSize];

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

// The last file found its name taken: the next one, likely a replacement
// as well, looks first (see LookFirst).
bool expectTaken = false;

// The step of the name at which the last resolution failed.
char failedStep[NAME_MAX + 1];
bool failedMaking = false;

struct Target {
  int dirFd = -1;
  char name[NameMax + 1] = {};
  bool keepExisting = false;
  int mode = -1;          // the manifest's bits, or -1
  bool keepBits = false;  // replacing a regular file, whose bits and owner the new one takes
  mode_t oldMode = 0;
  uid_t oldUid = 0;
  gid_t oldGid = 0;
  bool replacing = false;  // looked at first: a file or link to replace stands under the name
  mode_t createdMode = 0;  // the bits an unnamed file was made with, less the umask
  bool named = false;  // written under the pending name
  bool failed = false;
  int error = 0;  // why it failed
  uint32_t buffered = 0;
  uint8_t head[4] = {};
  int headCount = 0;
};
Target current;

int64_t writeBudget = -1;
bool refuseUnnamed = false;

mode_t umaskBits = 022;
uid_t ourUid = 0;
gid_t ourGid = 0;
bool procFdUsable = false;

// Done at program start so that nothing is looked up while records run.
struct StartUp {
  StartUp() {
    umaskBits = umask(0);
    umask(umaskBits);
    ourUid = geteuid();
    ourGid = getegid();
    // Without /proc an unnamed file could never get its name.
    procFdUsable = access("/proc/self/fd", X_OK) == 0;
  }
} startUp;

// "/proc/self/fd/N": a name through which an unnamed file can be linked.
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

// Gives the unnamed file `fd` the name `name`; refuses a name that exists.
// linkat(AT_EMPTY_PATH) takes the descriptor itself (its opener may, since
// Linux 6.10; before, only with CAP_DAC_READ_SEARCH); where it may not, the
// way through /proc/self/fd, which costs a walk through /proc.
int LinkUnnamed(int fd, int dirFd, const char* name) {
  static bool emptyPathLinks = true;
  if (emptyPathLinks) {
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
    emptyPathLinks = false;
  }
  return linkat(AT_FDCWD, ProcPath(fd), dirFd, name, AT_SYMLINK_FOLLOW);
}

bool LooksLikeProgram() {
  const uint8_t* h = current.head;
  if (current.headCount >= 2 && h[0] == '#' && h[1] == '!') return true;
  return current.headCount >= 4 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
}

bool Refuse(int error) {
  errno = error;
  return false;
}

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

// The target directory: the caller's, or osPath up to `top`, made with its
// parents when missing; links in that path are followed, as it was typed.
int OpenTop(const TargetRequest& r, char* osPath, size_t top) {
  if (r.top) return fcntl(r.top->fd, F_DUPFD_CLOEXEC, 0);
  char atTop = osPath[top];
  osPath[top] = '\0';
  const char* topPath = top == 0 ? "." : osPath;
  int fd = open(topPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && top > 0 && MakeDirectoryPath(osPath))
    fd = open(topPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  osPath[top] = atTop;
  return fd;
}

// The caller's directory the held one lies below, or -1.
int TopKey(const TargetRequest& r) { return r.top ? r.top->fd : -1; }

// Holds the directory osPath[0..split) (its '/' at split - 1, or split 0),
// entered from the deepest held level it shares with the last one.
int EnterLevels(const TargetRequest& r, char* osPath, size_t top, size_t split) {
  int keep = 0;
  if (levelCount > 0 && heldTop == TopKey(r) && levels[0].end == top && std::memcmp(heldPath, osPath, top) == 0) {
    keep = 1;
    while (keep < levelCount && levels[keep].end <= split &&
           std::memcmp(heldPath + levels[keep - 1].end, osPath + levels[keep - 1].end,
                       levels[keep].end - levels[keep - 1].end) == 0)
      ++keep;
  }
  if (keep == 0) {
    PlatformReleaseTargetDirectory();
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
    int fd = skip || levelCount == MaxLevels ? -2 : EnterStep(levels[levelCount - 1].fd, osPath + pos);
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

// The directory and the last component of dir + name; false (errno set)
// when they cannot name a file: a NUL would end the path early and so name
// another file, a name ending in '/' names a directory. The target
// directory is made when missing; the name's own directories with
// `makeDirectories`.
bool ResolveTarget(const TargetRequest& r, int& dirFd, const char*& base) {
  static char osPath[PATH_MAX];
  failedStep[0] = '\0';
  if (r.nameLength <= 0) return Refuse(ENOENT);
  int dirLength = r.top ? 0 : r.dirLength;
  if (std::memchr(r.name, 0, static_cast<size_t>(r.nameLength)) ||
      (dirLength > 0 && std::memchr(r.dir, 0, static_cast<size_t>(dirLength))))
    return Refuse(EINVAL);
  osPath[0] = '\0';
  if (dirLength > 0 && !Cp437PathToOs(r.dir, dirLength, osPath, sizeof osPath)) return Refuse(ENAMETOOLONG);
  size_t osDirLength = std::strlen(osPath);
  if (!Cp437PathToOs(r.name, r.nameLength, osPath + osDirLength, sizeof osPath - osDirLength))
    return Refuse(ENAMETOOLONG);
  size_t length = std::strlen(osPath);
  const char* slash = std::strrchr(osPath, '/');
  size_t split = slash ? static_cast<size_t>(slash - osPath) + 1 : 0;
  if (split == length) return Refuse(EISDIR);
  if (length - split > NameMax) return Refuse(ENAMETOOLONG);
  base = osPath + split;
  char saved = osPath[split];
  osPath[split] = '\0';
  if (heldFd >= 0 && heldTop == TopKey(r) && std::strcmp(heldPath, osPath) == 0) {
    osPath[split] = saved;
    dirFd = heldFd;
    return true;
  }
  // The target directory: up to its last '/' (it always ends in one, but
  // the name is put behind it unchanged).
  size_t top = osDirLength;
  while (top > 0 && osPath[top - 1] != '/') --top;
  int fd;
  if (r.makeDirectories) {
    fd = EnterLevels(r, osPath, top, split);
  } else {
    PlatformReleaseTargetDirectory();
    fd = OpenTop(r, osPath, top);
    if (fd >= 0 && split > top) {
      // The plain format: the name's directories must exist; links on the
      // way are followed, as they always were.
      int sub = openat(fd, osPath + top, O_PATH | O_DIRECTORY | O_CLOEXEC);
      int error = errno;
      close(fd);
      fd = sub;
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

// What stands under the target's name (`st`): a file whose bits and owner
// the new one takes, or a link or special file that is replaced itself,
// never written through. A directory and a read-only file (no write bit at
// all, also for root) refuse.
bool TakeOver(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Refuse(EISDIR);
  if (S_ISREG(st.st_mode)) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Refuse(EACCES);
    current.keepBits = true;
    current.oldMode = st.st_mode & 0777;
    current.oldUid = st.st_uid;
    current.oldGid = st.st_gid;
  }
  return true;
}

// After the link found the name taken; nothing there any more is fine.
bool InspectExisting() {
  struct stat st;
  if (fstatat(current.dirFd, current.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return TakeOver(st);
}

// Before the file is made, when the last one replaced a file: a look at
// the name now, instead of a link refused at the end and a look then.
// True when a file or link to replace stands there: the file then gets the
// kept bits at its creation and goes straight to its temporary name. A
// directory, a read-only file or a failed look are left to the link at the
// end, which refuses them exactly as without the look.
bool LookFirst() {
  struct stat st;
  if (fstatat(current.dirFd, current.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) expectTaken = false;
    return false;
  }
  return TakeOver(st);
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

// The bits, and for a replaced file its owner when we may give it (root),
// on the open file or, when it is closed already, on its temporary name.
bool GiveBits(int fd) {
  mode_t mode;
  if (current.keepBits) {
    if (current.oldUid != ourUid || current.oldGid != ourGid) {
      // Only root can give a file away; the new file is otherwise ours.
      int given = fd >= 0 ? fchown(fd, current.oldUid, current.oldGid)
                          : fchownat(current.dirFd, PendingName(), current.oldUid, current.oldGid, AT_SYMLINK_NOFOLLOW);
      (void)given;
    }
    mode = current.oldMode;
  } else if (current.mode >= 0) {
    mode = static_cast<mode_t>(current.mode) & 0777 & ~umaskBits;
  } else if (LooksLikeProgram()) {
    mode = 0777 & ~umaskBits;
  } else {
    mode = 0666 & ~umaskBits;
  }
  // An unnamed file has the bits it was made with. A new file heeds a
  // default ACL with them, as any new file does; a replaced one must have
  // exactly the old bits, which such an ACL may have changed.
  if (!current.named && mode == current.createdMode &&
      !(current.keepBits && (current.dirFd != heldFd || HeldDirectoryHasDefaultAcl())))
    return true;
  return (fd >= 0 ? fchmod(fd, mode) : fchmodat(current.dirFd, PendingName(), mode, 0)) == 0;
}

int CreateNamed(int dirFd, const char* name, const void*) {
  return openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int LinkUnnamedAt(int dirFd, const char* name, const void* fd) {
  return LinkUnnamed(*static_cast<const int*>(fd), dirFd, name);
}

// Creates a file under a fresh temporary name, registered. Returns the
// new descriptor; -1 on failure.
int CreateTemporary() { return MakePendingEntry(current.dirFd, current.name, CreateNamed, nullptr); }

// Links the unnamed file `fd` under a fresh temporary name, registered
// without blocking a signal (MakePendingLink): two system calls a file
// fewer.
bool LinkTemporary(int fd) { return MakePendingLink(current.dirFd, current.name, fd, LinkUnnamedAt, &fd) >= 0; }

// Closes the target and removes what is left of it; errno is kept.
bool Drop(PlatformTarget& target) {
  int saved = errno;
  RemovePendingEntry();
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  current.buffered = 0;
  errno = saved;
  return false;
}

// Writes what is gathered. The fault injection stores what fits in the
// budget, then fails as a full disk does.
bool Flush(PlatformTarget& target) {
  uint32_t allowed = current.buffered;
  if (writeBudget >= 0 && writeBudget < allowed) allowed = static_cast<uint32_t>(writeBudget);
  if (writeBudget >= 0) writeBudget -= allowed;
  bool complete = allowed == current.buffered;
  current.buffered = 0;
  if (!WriteAll(target.fd, writeBuffer, allowed)) {
    complete = false;
  } else if (!complete) {
    errno = ENOSPC;
  }
  if (complete) return true;
  current.failed = true;
  current.error = errno;
  return false;
}

// Gives the finished file the target's name, unless that name exists.
// Returns 0 when placed, EEXIST when the name is taken, else the error.
int PlaceUnlessTaken(PlatformTarget& target) {
  if (!current.named) {
    if (LinkUnnamed(target.fd, current.dirFd, current.name) == 0) return 0;
    return errno;
  }
  if (renameat2(current.dirFd, PendingName(), current.dirFd, current.name, RENAME_NOREPLACE) == 0) {
    ForgetPendingEntry();
    return 0;
  }
  if (errno != EINVAL) return errno;
  // No RENAME_NOREPLACE on this file system: a hard link refuses a name
  // that exists as well.
  if (linkat(current.dirFd, PendingName(), current.dirFd, current.name, 0) == 0) {
    RemovePendingEntry();
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links: a look and a rename, the best such a file system allows.
  struct stat st;
  if (fstatat(current.dirFd, current.name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (renameat(current.dirFd, PendingName(), current.dirFd, current.name) != 0) return errno;
  ForgetPendingEntry();
  return 0;
}

// The finished file over what has the name, in one step: linked under a
// temporary name first when it has none.
bool PutOver(PlatformTarget& target) {
  if (!GiveBits(target.fd)) return Drop(target);
  if (!current.named && !LinkTemporary(target.fd)) return Drop(target);
  if (renameat(current.dirFd, PendingName(), current.dirFd, current.name) != 0) return Drop(target);
  ForgetPendingEntry();
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  return true;
}

// `osName`: one component in the OS's encoding.
bool BeginTargetAt(PlatformTarget& target, int dirFd, const char* osName, bool keepExisting, int mode) {
  target.fd = -1;
  size_t length = std::strlen(osName);
  if (length == 0 || length > NameMax || std::strchr(osName, '/')) return Refuse(EINVAL);
  current = Target{};
  current.dirFd = dirFd;
  std::memcpy(current.name, osName, length + 1);
  current.keepExisting = keepExisting;
  current.mode = mode;

  bool unnamed = procFdUsable && !refuseUnnamed && !(dirFd == heldFd && heldRefusesUnnamed);
  if (unnamed) {
    current.replacing = expectTaken && !keepExisting && LookFirst();
    // Made with the bits it will have where the umask allows: no fchmod.
    mode_t bits = current.keepBits ? current.oldMode : mode >= 0 ? static_cast<mode_t>(mode) & 0777 : 0666;
    current.createdMode = bits & ~umaskBits;
    int fd;
    do {
      fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bits);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      target.fd = fd;
      return true;
    }
    // EISDIR: a kernel that does not know the flag.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    if (dirFd == heldFd) heldRefusesUnnamed = true;
    current.replacing = current.keepBits = false;
  }
  current.named = true;
  target.fd = CreateTemporary();
  return target.fd >= 0;
}

}  // namespace

void PlatformReleaseTargetDirectory() {
  // The held directory is the deepest level when there are levels.
  if (levelCount > 0) CloseLevelsFrom(0);
  else if (heldFd >= 0) close(heldFd);
  heldFd = -1;
  heldTop = -1;
  heldPath[0] = '\0';
  heldAcl = Acl::Unknown;
}

const char* PlatformFailedStep(bool& making) {
  making = failedMaking;
  return failedStep;
}

bool PlatformEntryExists(const TargetRequest& request) {
  int dirFd;
  const char* base;
  struct stat st;
  return ResolveTarget(request, dirFd, base) && fstatat(dirFd, base, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PlatformBeginTarget(PlatformTarget& target, const TargetRequest& request) {
  int dirFd;
  const char* base;
  if (!ResolveTarget(request, dirFd, base)) return false;
  return BeginTargetAt(target, dirFd, base, request.keepExisting, request.mode);
}


bool PlatformWriteTarget(PlatformTarget& target, const uint8_t* data, uint32_t count) {
  if (target.fd < 0) return Refuse(EBADF);
  if (current.failed) return Refuse(current.error);
  for (uint32_t i = 0; i < count && current.headCount < 4; ++i) current.head[current.headCount++] = data[i];
  while (count > 0) {
    uint32_t n = WriteBufferSize - current.buffered;
    if (n > count) n = count;
    std::memcpy(writeBuffer + current.buffered, data, n);
    current.buffered += n;
    data += n;
    count -= n;
    if (current.buffered == WriteBufferSize && !Flush(target)) return false;
  }
  return true;
}

bool PlatformFinishTarget(PlatformTarget& target, uint16_t dosTime, uint16_t dosDate) {
  if (target.fd < 0) return Refuse(EBADF);
  if (current.failed) errno = current.error;
  if (current.failed || (current.buffered > 0 && !Flush(target))) return Drop(target);
  int64_t seconds;
  if (PlatformDosStampToTime(dosTime, dosDate, seconds)) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    futimens(target.fd, times);  // a stamp that cannot be set is no failure
  }
  if (current.replacing) return PutOver(target);
  if (!GiveBits(target.fd)) return Drop(target);
  if (current.named) {
    // Some file systems report a failed write only here.
    int fd = target.fd;
    target.fd = -1;
    if (close(fd) != 0 && errno != EINTR) return Drop(target);
  }

  // What stands under the name is looked at only when the name is taken
  // (or, after a replacement, before the file was made): a look before
  // every new file costs more than a replacement's refused link.
  int placed = PlaceUnlessTaken(target);
  if (placed == 0) {
    if (target.fd >= 0) close(target.fd);
    target.fd = -1;
    return true;
  }
  errno = placed;
  if (placed != EEXIST) return Drop(target);
  expectTaken = true;
  // FileIfMissing: an entry that appeared meanwhile stays.
  if (current.keepExisting) {
    Drop(target);
    return true;
  }
  if (!InspectExisting()) return Drop(target);
  return PutOver(target);
}

void PlatformAbandonTarget(PlatformTarget& target) {
  int saved = errno;
  Drop(target);
  current.failed = false;
  errno = saved;
}

namespace {

// The last directory of a tree was there already: the next is opened
// first, as in an install over an older one, instead of a refused mkdirat.
bool expectDirectories = false;

// The directory `osName` of the held one, never through a link (a link or
// file there: ENOTDIR).
int OpenSubdirectory(int dirFd, const char* osName) {
  return openat(dirFd, osName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// `fd`, the directory osName of the held one, held as the deepest level in
// its place: in a tree what follows a directory goes into it, and is then
// reached without another open.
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

// Made with `mode` and u+rwx; an existing directory is left as it is; a
// file or link there is ENOTDIR. Either way it is opened and held.
bool MakeDirectoryAt(int dirFd, const char* osName, uint16_t mode, bool& created) {
  created = false;
  int fd = expectDirectories ? OpenSubdirectory(dirFd, osName) : -1;
  if (fd < 0) {
    if (mkdirat(dirFd, osName, (mode & 0777) | 0700) == 0) created = true;
    else if (errno != EEXIST) return false;
    expectDirectories = !created;
    fd = OpenSubdirectory(dirFd, osName);
    if (fd < 0) return false;
  }
  HoldSubdirectory(fd, osName);
  return true;
}

}  // namespace

bool PlatformMakeDirectory(const TargetRequest& request, uint16_t mode, bool& created) {
  int dirFd;
  const char* base;
  created = false;
  return ResolveTarget(request, dirFd, base) && MakeDirectoryAt(dirFd, base, mode, created);
}

namespace {

void FinishDirectoryAt(int dirFd, const char* osName, uint16_t mode, uint16_t dosTime, uint16_t dosDate) {
  int64_t seconds = 0;
  bool stamped = PlatformDosStampToTime(dosTime, dosDate, seconds);
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  // Made with its bits already unless they lack u+rwx, which it needed
  // while it was filled: then only the stamp, by name, never through a
  // link.
  if ((mode & 0700) == 0700) {
    if (stamped) utimensat(dirFd, osName, times, AT_SYMLINK_NOFOLLOW);
    return;
  }
  // Through a descriptor of the directory itself, so that nothing put in
  // its place meanwhile gets the bits.
  int fd = openat(dirFd, osName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (stamped) futimens(fd, times);
  fchmod(fd, mode & 0777 & ~umaskBits);
  close(fd);
}

}  // namespace

void PlatformFinishDirectory(const TargetRequest& request, uint16_t mode, uint16_t dosTime, uint16_t dosDate) {
  int dirFd;
  const char* base;
  if (ResolveTarget(request, dirFd, base)) FinishDirectoryAt(dirFd, base, mode, dosTime, dosDate);
}

namespace {

int LinkTo(int dirFd, const char* name, const void* target) {
  return symlinkat(static_cast<const char*>(target), dirFd, name);
}

bool MakeLinkAt(int dirFd, const char* osName, const char* osTarget, uint16_t dosTime, uint16_t dosDate) {
  size_t length = std::strlen(osName);
  if (length == 0 || length > NameMax || std::strchr(osName, '/')) return Refuse(EINVAL);
  current = Target{};
  current.dirFd = dirFd;
  std::memcpy(current.name, osName, length + 1);
  if (MakePendingEntry(dirFd, osName, LinkTo, osTarget) < 0) return false;
  int64_t seconds;
  if (PlatformDosStampToTime(dosTime, dosDate, seconds)) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    utimensat(dirFd, PendingName(), times, AT_SYMLINK_NOFOLLOW);
  }
  // Over a link or a file in one step; a directory refuses (EISDIR).
  if (renameat(dirFd, PendingName(), dirFd, osName) != 0) {
    int error = errno;
    RemovePendingEntry();
    return Refuse(error);
  }
  ForgetPendingEntry();
  return true;
}

}  // namespace

bool PlatformMakeLink(const TargetRequest& request, const uint8_t* target, int targetLength, uint16_t dosTime,
                      uint16_t dosDate) {
  static char osTarget[PATH_MAX];
  if (targetLength <= 0 || std::memchr(target, 0, static_cast<size_t>(targetLength))) return Refuse(EINVAL);
  if (!Cp437PathToOs(target, targetLength, osTarget, sizeof osTarget)) return Refuse(ENAMETOOLONG);
  int dirFd;
  const char* base;
  return ResolveTarget(request, dirFd, base) && MakeLinkAt(dirFd, base, osTarget, dosTime, dosDate);
}

void PlatformFailWritesAfter(int64_t bytes) { writeBudget = bytes; }

void PlatformRefuseUnnamedFiles(bool refuse) { refuseUnnamed = refuse; }

// A tree's directories and symbolic links on Linux, in the directories
// that target_dirs-posix.cc holds. A directory is made with u+rwx so that
// it can be filled, and gets its own bits and stamp once it is; a link is
// made under a temporary name, registered (platform/pending_files-posix.h),
// and renamed over what has its name.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/dos_clock.h"
#include "platform/pending_files-posix.h"
#include "platform/target_dirs-posix.h"
#include "platform/tree_entries.h"
#include "text/cp437.h"

namespace {

// The last directory of a tree was there already: the next is opened
// first, as in an install over an older one, instead of a refused mkdirat.
bool expectDirectories = false;

bool linkReplaced = false;

// Made with `mode` and u+rwx; an existing directory is left as it is; a
// file or link there is ENOTDIR. Either way it is opened and held.
bool MakeDirectoryAt(int dirFd, const char* osName, uint16_t mode, bool& created) {
  created = false;
  int fd = expectDirectories ? OpenSubdirectory(dirFd, osName) : -1;
  if (fd < 0) {
    if (mkdirat(dirFd, osName, (mode & 0777) | 0700) == 0)
      created = true;
    else if (errno != EEXIST)
      return false;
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

void FinishDirectoryAt(int dirFd, const char* osName, uint16_t mode, uint16_t dosTime,
                       uint16_t dosDate) {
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

void PlatformFinishDirectory(const TargetRequest& request, uint16_t mode, uint16_t dosTime,
                             uint16_t dosDate) {
  int dirFd;
  const char* base;
  if (ResolveTarget(request, dirFd, base)) FinishDirectoryAt(dirFd, base, mode, dosTime, dosDate);
}

namespace {

int LinkTo(int dirFd, const char* name, const void* target) {
  return symlinkat(static_cast<const char*>(target), dirFd, name);
}

bool MakeLinkAt(int dirFd, const char* osName, const char* osTarget, uint16_t dosTime,
                uint16_t dosDate) {
  if (MakePendingEntry(dirFd, osName, LinkTo, osTarget) < 0) return false;
  int64_t seconds;
  if (PlatformDosStampToTime(dosTime, dosDate, seconds)) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    utimensat(dirFd, PendingName(), times, AT_SYMLINK_NOFOLLOW);
  }
  // Over a link or a file in one step; a directory refuses (EISDIR). Tried
  // without replacing first, so that the log can say which it was: a
  // system call more only where something stood.
  linkReplaced = false;
  if (renameat2(dirFd, PendingName(), dirFd, osName, RENAME_NOREPLACE) == 0) {
    ForgetPendingEntry();
    return true;
  }
  linkReplaced = errno == EEXIST;
  if (renameat(dirFd, PendingName(), dirFd, osName) != 0) {
    int error = errno;
    RemovePendingEntry();
    return Refuse(error);
  }
  ForgetPendingEntry();
  return true;
}

}  // namespace

bool PlatformMakeLink(const TargetRequest& request, const uint8_t* target, int targetLength,
                      uint16_t dosTime, uint16_t dosDate) {
  static char osTarget[PATH_MAX];
  if (targetLength <= 0 || std::memchr(target, 0, static_cast<size_t>(targetLength)))
    return Refuse(EINVAL);
  if (!Cp437PathToOs(target, targetLength, osTarget, sizeof osTarget)) return Refuse(ENAMETOOLONG);
  int dirFd;
  const char* base;
  return ResolveTarget(request, dirFd, base) && MakeLinkAt(dirFd, base, osTarget, dosTime, dosDate);
}

bool PlatformLastLinkReplaced() { return linkReplaced; }

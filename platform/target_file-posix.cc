// Installed files on Linux. Nothing is ever written into an existing file:
// a file that replaces one is written as ".NAME.zdk-XXXXXX" in the same
// directory, created exclusively (never through an existing entry), and
// renamed over NAME once it is complete, stamped and given its mode. A new
// file is created exclusively under its own name. Until a file is complete
// its name is registered here, so that every way out of the process
// (PlatformExit, the terminal backend's signal handlers) removes it.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_clock.h"
#include "platform/exit_cleanup.h"
#include "platform/target_file.h"

namespace {

char targetPath[PATH_MAX];
char tempPath[PATH_MAX];
// What a way out removes. Read by signal handlers: the names are complete
// before it is set.
enum Pending : int { Nothing, TempFile, NewTarget };
volatile sig_atomic_t pending = Nothing;
// A new target is removed only while its name still leads to this file.
volatile sig_atomic_t pendingFd = -1;

bool keepExisting = false;
bool replacing = false;  // then oldMode, oldUid, oldGid are the replaced file's
mode_t oldMode = 0;
uid_t oldUid = 0;
gid_t oldGid = 0;
uint8_t head[4];
int headCount = 0;
int64_t writeBudget = -1;

mode_t umaskBits = 022;
uid_t ourUid = 0;
gid_t ourGid = 0;
uint64_t nameState = 0;

// Done at program start so that nothing is loaded or allocated while records
// run: the umask and the seed of the temporary names.
struct StartUp {
  StartUp() {
    umaskBits = umask(0);
    umask(umaskBits);
    ourUid = geteuid();
    ourGid = getegid();
    if (getrandom(&nameState, sizeof nameState, GRND_NONBLOCK) != sizeof nameState) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      nameState = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
    }
  }
} startUp;

uint64_t NextRandom() {
  // splitmix64: the names only need to be hard to guess, O_EXCL settles clashes.
  uint64_t z = (nameState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr size_t NameMax = 255;
const char TempMark[] = ".zdk-";
constexpr size_t TempMarkLength = sizeof TempMark - 1;
constexpr size_t RandomLength = 6;

// tempPath := directory of targetPath + "." + its name + ".zdk-" + 6 random
// characters, the name cut (at a character boundary) so that the whole
// stays within NAME_MAX.
void MakeTempName(size_t dirLength, size_t targetLength) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t base = targetLength - dirLength;
  size_t room = NameMax - 1 - TempMarkLength - RandomLength;
  if (base > room) {
    base = room;
    while (base > 0 && (static_cast<uint8_t>(targetPath[dirLength + base]) & 0xC0) == 0x80) --base;
  }
  char* p = tempPath;
  std::memcpy(p, targetPath, dirLength);
  p += dirLength;
  *p++ = '.';
  std::memcpy(p, targetPath + dirLength, base);
  p += base;
  std::memcpy(p, TempMark, TempMarkLength);
  p += TempMarkLength;
  uint64_t r = NextRandom();
  for (size_t i = 0; i < RandomLength; ++i) {
    *p++ = alphabet[r % 62];
    r /= 62;
  }
  *p = '\0';
}

// The path in the OS's encoding, or false when it cannot name a file: a NUL
// would end the path early and so name another file.
bool ToOsPath(const uint8_t* path, int length, char* out) {
  if (length <= 0 || std::memchr(path, 0, static_cast<size_t>(length))) return false;
  return Cp437PathToOs(path, length, out, PATH_MAX);
}

bool StartsAsProgram() {
  if (headCount >= 2 && head[0] == '#' && head[1] == '!') return true;
  return headCount >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

int OpenExclusive(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void PlatformRemovePendingFiles() {
  int saved = errno;
  if (pending == TempFile) {
    unlink(tempPath);
  } else if (pending == NewTarget) {
    struct stat ours, there;
    if (fstat(pendingFd, &ours) == 0 && fstatat(AT_FDCWD, targetPath, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_ino == there.st_ino && ours.st_dev == there.st_dev)
      unlink(targetPath);
  }
  pending = Nothing;
  errno = saved;
}

bool PlatformEntryExists(const uint8_t* path, int length) {
  static char osPath[PATH_MAX];
  struct stat st;
  return ToOsPath(path, length, osPath) && lstat(osPath, &st) == 0;
}

bool PlatformBeginTarget(PlatformFile& file, const uint8_t* path, int length, bool ifMissing) {
  if (!ToOsPath(path, length, targetPath)) return false;
  size_t targetLength = std::strlen(targetPath);
  const char* slash = std::strrchr(targetPath, '/');
  size_t dirLength = slash ? static_cast<size_t>(slash - targetPath) + 1 : 0;
  if (dirLength == targetLength) return false;           // a directory's name, or nothing
  if (targetLength - dirLength > NameMax) return false;  // no file system takes the name
  keepExisting = ifMissing;
  replacing = false;
  headCount = 0;

  if (!keepExisting) {
    // A new file has nothing to protect: it is written under its own name
    // and removed if the run stops before it is complete. FileIfMissing
    // files always take a temporary name, so that a run killed outright
    // leaves no half file that the next run would then keep.
    int fd = OpenExclusive(targetPath);
    if (fd >= 0) {
      file.fd = fd;
      pendingFd = fd;
      pending = NewTarget;
      return true;
    }
    if (errno != EEXIST) return false;  // no such directory, no write access ...
    struct stat st;
    if (lstat(targetPath, &st) == 0) {
      if (S_ISDIR(st.st_mode)) return false;
      if (S_ISREG(st.st_mode)) {
        // No write bit at all is read-only, also for root.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
        replacing = true;
        oldMode = st.st_mode & 0777;
        oldUid = st.st_uid;
        oldGid = st.st_gid;
      }
      // A link or a special file is replaced itself, never written through.
    } else if (errno != ENOENT) {
      return false;
    }
  }

  for (int attempt = 0; attempt < 64; ++attempt) {
    MakeTempName(dirLength, targetLength);
    // Registered before it exists, so that no signal finds it unregistered.
    // (A signal before the open could only remove a file of this random
    // name made by someone else in the same microsecond.)
    pending = TempFile;
    int fd = OpenExclusive(tempPath);
    if (fd >= 0) {
      file.fd = fd;
      return true;
    }
    int error = errno;
    pending = Nothing;
    if (error != EEXIST) return false;
  }
  return false;
}

bool PlatformWriteTarget(PlatformFile& file, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count && headCount < 4; ++i) head[headCount++] = data[i];
  uint32_t allowed = count;
  if (writeBudget >= 0 && writeBudget < count) allowed = static_cast<uint32_t>(writeBudget);
  if (writeBudget >= 0) writeBudget -= allowed;
  uint32_t done = 0;
  while (done < allowed) {
    ssize_t n = write(file.fd, data + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  if (allowed < count) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

bool PlatformFinishTarget(PlatformFile& file, uint16_t dosTime, uint16_t dosDate) {
  int64_t seconds;
  if (PlatformDosStampToTime(dosTime, dosDate, seconds)) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    futimens(file.fd, times);  // a stamp that cannot be set is no failure
  }
  mode_t mode = replacing ? oldMode : ((StartsAsProgram() ? 0777 : 0666) & ~umaskBits);
  if (replacing && (oldUid != ourUid || oldGid != ourGid)) {
    if (fchown(file.fd, oldUid, oldGid) != 0) {
      // Only root can give a file away; the new file is then ours.
    }
  }
  bool ok = fchmod(file.fd, mode) == 0;
  if (!ok) PlatformRemovePendingFiles();
  // Some file systems report a failed write only here.
  if (close(file.fd) != 0 && errno != EINTR && ok) {
    ok = false;
    unlink(pending == TempFile ? tempPath : targetPath);
    pending = Nothing;
  }
  file.fd = -1;
  if (pending != TempFile) {
    pending = Nothing;
    return ok;
  }
  if (keepExisting) {
    // FileIfMissing: should the name have appeared meanwhile, it stays.
    if (renameat2(AT_FDCWD, tempPath, AT_FDCWD, targetPath, RENAME_NOREPLACE) == 0) {
      pending = Nothing;
      return true;
    }
    if (errno == EEXIST) {
      PlatformRemovePendingFiles();
      return true;
    }
    // Not every file system knows the flag; the plain rename then.
  }
  if (rename(tempPath, targetPath) == 0) {
    pending = Nothing;
    return true;
  }
  PlatformRemovePendingFiles();
  return false;
}

void PlatformFailWritesAfter(int64_t bytes) { writeBudget = bytes; }

// The temporary name a way out removes, and the signal handlers of a
// program without the terminal's.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/ending_signals-posix.h"
#include "platform/pending_files-posix.h"
#include "platform/pending_files.h"

namespace {

// Read by signal handlers: the name, the directory and the file are
// complete before `pending` is set. IfOurs: only while the name is a link
// to the open file `pendingFileFd` (MakePendingLink).
enum : sig_atomic_t { NoEntry, OurEntry, IfOurs };
char pendingName[NAME_MAX + 1];
volatile sig_atomic_t pendingDirFd = -1;
volatile sig_atomic_t pendingFileFd = -1;
volatile sig_atomic_t pending = NoEntry;

uint64_t nameState = 0;

// Done at program start so that nothing is looked up while records run.
struct StartUp {
  StartUp() {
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

// pendingName := "." + base + ".zdk-" + 6 random characters, `base` cut (at
// a character boundary) so that the whole stays within NAME_MAX.
void NewName(const char* base) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static const char mark[] = ".zdk-";
  constexpr size_t RandomLength = 6;
  size_t length = std::strlen(base);
  size_t room = NAME_MAX - 1 - (sizeof mark - 1) - RandomLength;
  if (length > room) {
    length = room;
    while (length > 0 && (static_cast<uint8_t>(base[length]) & 0xC0) == 0x80) --length;
  }
  char* p = pendingName;
  *p++ = '.';
  std::memcpy(p, base, length);
  p += length;
  std::memcpy(p, mark, sizeof mark - 1);
  p += sizeof mark - 1;
  uint64_t r = NextRandom();
  for (size_t i = 0; i < RandomLength; ++i) {
    *p++ = alphabet[r % 62];
    r /= 62;
  }
  *p = '\0';
}

class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~BlockedSignals() {
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old_, nullptr);
    errno = saved;
  }

 private:
  sigset_t old_;
};

void RemoveAndDie(int sig) {
  PlatformRemovePendingFiles();
  // SA_RESETHAND put the default action back; it comes when we return.
  raise(sig);
}

}  // namespace

int MakePendingEntry(int dirFd, const char* base, PendingMaker make, const void* with) {
  BlockedSignals blocked;
  for (int attempt = 0; attempt < 64; ++attempt) {
    NewName(base);
    int made = make(dirFd, pendingName, with);
    if (made >= 0) {
      pendingDirFd = dirFd;
      pending = OurEntry;
      return made;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

int MakePendingLink(int dirFd, const char* base, int fileFd, PendingMaker make, const void* with) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    NewName(base);
    pendingDirFd = dirFd;
    pendingFileFd = fileFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending = IfOurs;
    int made = make(dirFd, pendingName, with);
    int error = errno;
    pending = made >= 0 ? OurEntry : NoEntry;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (made >= 0) return made;
    errno = error;
    if (error != EEXIST && error != EINTR) return -1;
  }
  return -1;
}

const char* PendingName() { return pendingName; }

void ForgetPendingEntry() { pending = NoEntry; }

void RemovePendingEntry() {
  if (pending == IfOurs) {
    struct stat ours, there;
    bool same = fstat(pendingFileFd, &ours) == 0 &&
                fstatat(pendingDirFd, pendingName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                ours.st_ino == there.st_ino && ours.st_dev == there.st_dev;
    if (!same) pending = NoEntry;
  }
  if (pending == NoEntry) return;
  unlinkat(pendingDirFd, pendingName, 0);
  pending = NoEntry;
}

void PlatformRemovePendingFiles() {
  int saved = errno;
  RemovePendingEntry();
  errno = saved;
}

void PlatformRemovePendingFilesOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveAndDie;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  // One ignored from the start stays ignored, as the installer has it.
  auto install = [&action](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  };
  install(SIGINT);
  ForEachRequestToEnd(install);
}

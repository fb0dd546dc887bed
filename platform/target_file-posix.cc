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
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos_clock.h"
#include "platform/pending_files-posix.h"
#include "platform/target_dirs-posix.h"
#include "platform/target_file.h"
#include "platform/target_file_testing.h"
#include "platform/write_all.h"

namespace {

constexpr uint32_t WriteBufferSize = 1 << 20;

// Writes are gathered here: a small file takes one write, a large one a
// write per MiB. A large file's full buffer is written by the writer thread
// while the decoder fills the other one, as `zstd -dc | tar` overlaps its
// two processes; at most one write is in flight, and it is of the file in
// progress, so a failure is still that file's and it is waited for before
// the file is stamped, named or dropped.
uint8_t writeBuffers[2][WriteBufferSize];
int filling = 0;
uint8_t* FillBuffer() { return writeBuffers[filling]; }

// The one job the writer thread takes: Queued by the filler, Done by the
// writer, Idle once its result is collected.
enum class Job { Idle, Queued, Done };
struct Writer {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  pid_t owner = 0;        // the process whose thread it is: a child of fork has none
  bool inFlight = false;  // the filler's own note, looked at without the lock
  Job job = Job::Idle;
  int fd = -1;
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  int error = 0;  // 0 when the write succeeded
};
Writer writer;

void* WriterLoop(void*) {
  pthread_mutex_lock(&writer.lock);
  for (;;) {
    while (writer.job != Job::Queued) pthread_cond_wait(&writer.changed, &writer.lock);
    pthread_mutex_unlock(&writer.lock);
    int error = WriteAll(writer.fd, writer.data, writer.count) ? 0 : errno;
    pthread_mutex_lock(&writer.lock);
    writer.error = error;
    writer.job = Job::Done;
    pthread_cond_broadcast(&writer.changed);
  }
  return nullptr;
}

// Started once, at program start, so that nothing is allocated while records
// run. Signals are blocked in it: their handlers run in the main thread. Where
// it cannot be started, every write is made in place, as before.
void StartWriter() {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, WriterLoop, nullptr) == 0) {
    pthread_detach(thread);
    writer.owner = getpid();
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Once a MiB: a look at the pid costs nothing there.
bool WriterRuns() { return writer.owner != 0 && writer.owner == getpid(); }

void QueueWrite(int fd, const uint8_t* data, uint32_t count) {
  writer.inFlight = true;
  pthread_mutex_lock(&writer.lock);
  writer.fd = fd;
  writer.data = data;
  writer.count = count;
  writer.job = Job::Queued;
  pthread_cond_broadcast(&writer.changed);
  pthread_mutex_unlock(&writer.lock);
}

// Waits for the write in flight; 0, or why it failed.
int CollectWrite() {
  if (!writer.inFlight) return 0;
  writer.inFlight = false;
  pthread_mutex_lock(&writer.lock);
  while (writer.job == Job::Queued) pthread_cond_wait(&writer.changed, &writer.lock);
  int error = writer.job == Job::Done ? writer.error : 0;
  writer.job = Job::Idle;
  pthread_mutex_unlock(&writer.lock);
  return error;
}

// The last file found its name taken: the next one, likely a replacement
// as well, looks first (see LookFirst).
bool expectTaken = false;

struct Target {
  int dirFd = -1;
  char name[NameMax + 1] = {};
  bool keepExisting = false;
  int mode = -1;  // the manifest's bits, or -1
  bool replaceReadOnly = false;
  // Replacing a regular file, whose owner the new one takes, and its bits
  // too unless the manifest gives them.
  bool keepBits = false;
  mode_t oldMode = 0;
  uid_t oldUid = 0;
  gid_t oldGid = 0;
  bool replacing = false;  // looked at first: a file or link to replace stands under the name
  mode_t createdMode = 0;  // the bits an unnamed file was made with, less the umask
  bool named = false;      // written under the pending name
  bool failed = false;
  int error = 0;  // why it failed
  uint32_t buffered = 0;
  // The file's size so far, and whether it ends in a hole that only its
  // size can make.
  int64_t size = 0;
  bool endsInHole = false;
  uint8_t head[4] = {};
  int headCount = 0;
};
Target current;

TargetOutcome lastOutcome = TargetOutcome::New;
ReplacedFile replacedFile;

int64_t writeBudget = -1;
bool refuseUnnamed = false;

uid_t ourUid = 0;
gid_t ourGid = 0;
bool procFdUsable = false;

// Done at program start so that nothing is looked up while records run.
struct StartUp {
  StartUp() {
    ourUid = geteuid();
    ourGid = getegid();
    // Without /proc an unnamed file could never get its name.
    procFdUsable = access("/proc/self/fd", X_OK) == 0;
    StartWriter();
  }
} startUp;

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
  return PlatformLooksLikeProgram(current.head, static_cast<uint32_t>(current.headCount));
}

// What stands under the target's name (`st`): a file whose owner (and,
// without the manifest's bits, its bits) the new one takes, or a link or
// special file that is replaced itself, never written through. A directory
// refuses, and so does a read-only file (no write bit at all, also for
// root) unless the request replaces it.
bool TakeOver(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Refuse(EISDIR);
  if (S_ISREG(st.st_mode)) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && !current.replaceReadOnly)
      return Refuse(EACCES);
    current.keepBits = true;
    current.oldMode = st.st_mode & 0777;
    current.oldUid = st.st_uid;
    current.oldGid = st.st_gid;
    replacedFile = {true, static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime),
                    static_cast<int64_t>(st.st_ctime)};
  }
  return true;
}

// After the link found the name taken; nothing there any more is fine.
bool LookAtExisting() {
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

// Whether the new file takes the bits of the one it replaces.
bool KeepsOldBits() { return current.keepBits && current.mode < 0; }

// The bits, and for a replaced file its owner when we may give it (root),
// on the open file or, when it is closed already, on its temporary name.
bool GiveBits(int fd) {
  if (current.keepBits && (current.oldUid != ourUid || current.oldGid != ourGid)) {
    // Only root can give a file away; the new file is otherwise ours.
    int given = fd >= 0 ? fchown(fd, current.oldUid, current.oldGid)
                        : fchownat(current.dirFd, PendingName(), current.oldUid, current.oldGid,
                                   AT_SYMLINK_NOFOLLOW);
    (void)given;
  }
  mode_t mode;
  if (current.mode >= 0) {
    mode = static_cast<mode_t>(current.mode) & 0777 & ~umaskBits;
  } else if (current.keepBits) {
    mode = current.oldMode;
  } else if (LooksLikeProgram()) {
    mode = 0777 & ~umaskBits;
  } else {
    mode = 0666 & ~umaskBits;
  }
  // An unnamed file has the bits it was made with. A new file heeds a
  // default ACL with them, as any new file does; a replaced one must have
  // exactly the old bits, which such an ACL may have changed.
  if (!current.named && mode == current.createdMode &&
      !(KeepsOldBits() && MayHaveDefaultAcl(current.dirFd)))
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
int CreateTemporary() {
  return MakePendingEntry(current.dirFd, current.name, CreateNamed, nullptr);
}

// Links the unnamed file `fd` under a fresh temporary name, registered
// without blocking a signal (MakePendingLink): two system calls a file
// fewer.
bool LinkTemporary(int fd) {
  return MakePendingLink(current.dirFd, current.name, fd, LinkUnnamedAt, &fd) >= 0;
}

// Closes the target and removes what is left of it; errno is kept.
bool Drop(PlatformTarget& target) {
  int saved = errno;
  CollectWrite();
  RemovePendingEntry();
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  current.buffered = 0;
  errno = saved;
  return false;
}

bool AllZero(const uint8_t* p, uint32_t n) {
  constexpr uint32_t Lead = 16;
  for (uint32_t i = 0; i < Lead && i < n; ++i)
    if (p[i] != 0) return false;
  return n <= Lead || std::memcmp(p, p + Lead, n - Lead) == 0;
}

// Records a failed write of the target; false.
bool WriteFailed(int error) {
  current.failed = true;
  current.error = error;
  errno = error;
  return false;
}

// Writes what is gathered: a full buffer through the writer thread, the
// rest in place, one after the other at the file's position. A whole buffer
// of zeros becomes a hole, as `cp --sparse=auto` makes one: a file of 5 GiB
// of zeros costs no disk. The fault injection stores what fits in the
// budget, then fails as a full disk does.
bool Flush(PlatformTarget& target) {
  uint8_t* data = FillBuffer();
  if (int error = CollectWrite()) return WriteFailed(error);
  if (current.buffered == WriteBufferSize && AllZero(data, WriteBufferSize)) {
    current.buffered = 0;
    if (lseek(target.fd, WriteBufferSize, SEEK_CUR) < 0) return WriteFailed(errno);
    current.size += WriteBufferSize;
    current.endsInHole = true;
    return true;
  }
  current.endsInHole = current.endsInHole && current.buffered == 0;
  current.size += current.buffered;
  uint32_t allowed = current.buffered;
  if (writeBudget >= 0 && writeBudget < allowed) allowed = static_cast<uint32_t>(writeBudget);
  if (writeBudget >= 0) writeBudget -= allowed;
  bool complete = allowed == current.buffered;
  // The first MiB is written in place: its write comes at once, where a
  // signal or a refusal finds the file as before, and a file of a MiB or two
  // gains nothing from the thread.
  bool overlaps = current.buffered == WriteBufferSize && current.size > WriteBufferSize;
  current.buffered = 0;
  if (complete && overlaps && WriterRuns()) {
    QueueWrite(target.fd, data, allowed);
    filling ^= 1;
    return true;
  }
  if (!WriteAll(target.fd, data, allowed)) return WriteFailed(errno);
  if (!complete) return WriteFailed(ENOSPC);
  return true;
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
  lastOutcome = TargetOutcome::Replaced;
  if (!GiveBits(target.fd)) return Drop(target);
  if (!current.named && !LinkTemporary(target.fd)) return Drop(target);
  if (renameat(current.dirFd, PendingName(), current.dirFd, current.name) != 0) return Drop(target);
  ForgetPendingEntry();
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  return true;
}

// `osName`: one component in the OS's encoding, as ResolveTarget gives it.
bool BeginTargetAt(PlatformTarget& target, int dirFd, const char* osName,
                   const TargetRequest& request) {
  target.fd = -1;
  CollectWrite();
  replacedFile = ReplacedFile{};
  size_t length = std::strlen(osName);
  current = Target{};
  current.dirFd = dirFd;
  std::memcpy(current.name, osName, length + 1);
  current.keepExisting = request.keepExisting;
  current.mode = request.mode;
  current.replaceReadOnly = request.replaceReadOnly;
  bool keepExisting = request.keepExisting;
  int mode = request.mode;

  bool unnamed = procFdUsable && !refuseUnnamed && !HeldRefusesUnnamed(dirFd);
  if (unnamed) {
    current.replacing = expectTaken && !keepExisting && LookFirst();
    // Made with the bits it will have where the umask allows: no fchmod.
    mode_t bits = mode >= 0          ? static_cast<mode_t>(mode) & 0777
                  : current.keepBits ? current.oldMode
                                     : 0666;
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
    NoteRefusesUnnamed(dirFd);
    current.replacing = current.keepBits = false;
  }
  current.named = true;
  target.fd = CreateTemporary();
  return target.fd >= 0;
}

}  // namespace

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
  return BeginTargetAt(target, dirFd, base, request);
}

bool PlatformWriteTarget(PlatformTarget& target, const uint8_t* data, uint32_t count) {
  if (target.fd < 0) return Refuse(EBADF);
  if (current.failed) return Refuse(current.error);
  for (uint32_t i = 0; i < count && current.headCount < 4; ++i)
    current.head[current.headCount++] = data[i];
  while (count > 0) {
    uint32_t n = WriteBufferSize - current.buffered;
    if (n > count) n = count;
    std::memcpy(FillBuffer() + current.buffered, data, n);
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
  if (int error = CollectWrite()) {
    WriteFailed(error);
    return Drop(target);
  }
  if (current.endsInHole && ftruncate(target.fd, static_cast<off_t>(current.size)) != 0)
    return Drop(target);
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
  lastOutcome = TargetOutcome::New;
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
    lastOutcome = TargetOutcome::Kept;
    return true;
  }
  if (!LookAtExisting()) return Drop(target);
  return PutOver(target);
}

TargetOutcome PlatformLastTargetOutcome() { return lastOutcome; }

ReplacedFile PlatformLastReplacedFile() { return replacedFile; }

void PlatformAbandonTarget(PlatformTarget& target) {
  int saved = errno;
  Drop(target);
  current.failed = false;
  errno = saved;
}

void PlatformFailWritesAfter(int64_t bytes) { writeBudget = bytes; }

void PlatformRefuseUnnamedFiles(bool refuse) { refuseUnnamed = refuse; }

bool PlatformLooksLikeProgram(const uint8_t* head, uint32_t count) {
  if (count >= 2 && head[0] == '#' && head[1] == '!') return true;
  return count >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/child_program.h"
#include "platform/target_dirs-posix.h"
#include "text/cp437.h"

extern char** environ;

namespace {

// A command is at most 255 characters: with the blanks between them that
// leaves room for 128 words, each character at most 3 bytes of UTF-8.
constexpr int MaxArguments = 128;
constexpr size_t TextRoom = 2 * 3 * 255 + 2 * MaxArguments + 8;

char text[TextRoom];
char* ownArgv[MaxArguments + 2];
// The program's name, its words, the installer's arguments after "--", and
// the closing null.
char** argv = ownArgv;
char* const* appended = nullptr;
int appendedCount = 0;

// Appends the UTF-8 form of a CP437 word at `used`. A NUL byte would end
// the word early for the OS, which would then see another name than the
// one given: such a word cannot be handed over.
const char* AddWord(const uint8_t* word, int count, size_t& used, const char* prefix = "") {
  if (std::memchr(word, 0, static_cast<size_t>(count)) != nullptr) return nullptr;
  size_t start = used;
  size_t prefixLength = std::strlen(prefix);
  if (used + prefixLength >= TextRoom) return nullptr;
  std::memcpy(text + used, prefix, prefixLength);
  if (!Cp437PathToOs(word, count, text + used + prefixLength, TextRoom - used - prefixLength))
    return nullptr;
  used += prefixLength + std::strlen(text + used + prefixLength) + 1;
  return text + start;
}

int OpenDir(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool PlatformSaveCwd(PlatformSavedDir& saved) {
  // O_PATH holds a directory that we may enter but not read.
  saved.fd = OpenDir(".", O_PATH);
  if (saved.fd < 0) saved.fd = OpenDir(".", O_RDONLY);
  return saved.fd >= 0;
}

void PlatformRestoreCwd(PlatformSavedDir& saved) {
  if (saved.fd >= 0 && fchdir(saved.fd) != 0) {
  }
  PlatformForgetCwd(saved);
}

void PlatformForgetCwd(PlatformSavedDir& saved) {
  if (saved.fd >= 0) close(saved.fd);
  saved.fd = -1;
}

bool PlatformEnterTargetDir(const uint8_t* dir, int count) {
  char path[3 * 255 + 1];
  if (count <= 0 || std::memchr(dir, 0, static_cast<size_t>(count)) != nullptr) return false;
  if (!Cp437PathToOs(dir, count, path, sizeof path)) return false;
  int held = HeldTargetDirectory(path);
  if (held >= 0) {
    // A removed directory can still be entered, but holds nothing to start.
    struct stat st;
    return fstat(held, &st) == 0 && st.st_nlink > 0 && fchdir(held) == 0;
  }
  size_t length = std::strlen(path);
  if (length > 1 && path[length - 1] == '/') path[length - 1] = '\0';  // "/" stays "/"
  return chdir(path) == 0;
}

void PlatformDetachStandardInput() {
  int fd;
  do {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Without /dev/null there is no standard input at all, which reads
  // nothing just as well.
  if (fd != 0) {
    if (fd < 0 || dup2(fd, 0) < 0) close(0);
    if (fd > 0) close(fd);
  }
}

bool PlatformAppendProgramArguments(char* const* args, int count) {
  appended = nullptr;
  appendedCount = 0;
  if (count <= 0) return true;
  void* room = std::calloc(static_cast<size_t>(MaxArguments + 2 + count), sizeof(char*));
  if (room == nullptr) return false;
  if (argv != ownArgv) std::free(argv);
  argv = static_cast<char**>(room);
  appended = args;
  appendedCount = count;
  return true;
}

bool PlatformRunProgram(const uint8_t* name, int nameCount, const uint8_t* params, int paramCount) {
  if (nameCount <= 0) return false;
  size_t used = 0;
  // A name without a slash is a file of the current directory: "./" keeps
  // posix_spawn from treating it as anything else.
  bool bare = std::memchr(name, '/', static_cast<size_t>(nameCount)) == nullptr;
  const char* path = AddWord(name, nameCount, used, bare ? "./" : "");
  const char* zero = AddWord(name, nameCount, used);
  if (path == nullptr || zero == nullptr) return false;
  int argc = 0;
  argv[argc++] = const_cast<char*>(zero);
  // Words are split at blanks; a run of blanks separates, it gives no
  // empty arguments.
  for (int i = 0; i < paramCount;) {
    if (params[i] == ' ') {
      ++i;
      continue;
    }
    int end = i;
    while (end < paramCount && params[end] != ' ') ++end;
    if (argc > MaxArguments) return false;
    const char* word = AddWord(params + i, end - i, used);
    if (word == nullptr) return false;
    argv[argc++] = const_cast<char*>(word);
    i = end;
  }
  // No shell sees them: blanks, quotes and the rest arrive as given.
  for (int i = 0; i < appendedCount; ++i) argv[argc++] = appended[i];
  argv[argc] = nullptr;

  // As system() does: keys that interrupt the child must not end the
  // installer that waits for it. The child gets the default actions back.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt;
  struct sigaction oldQuit;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);  // the installer ignores these two; the child must not
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  // posix_spawn, not a fork and exec of our own: it reports a program that
  // cannot be started (missing, not executable, no program at all) as its
  // result instead of a child that exits.
  int started = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (started == 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return started == 0;
}

// The process on Linux: standard output, the running executable, the way out.

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/own_process.h"
#include "platform/pending_files.h"
#include "platform/terminal.h"

void PlatformStartProcess() { signal(SIGPIPE, SIG_IGN); }

namespace {

void WriteAll(int fd, const char* text, size_t count) {
  while (count > 0) {
    ssize_t w = write(fd, text, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nobody is listening; the installer goes on regardless
    }
    text += w;
    count -= static_cast<size_t>(w);
  }
}

}  // namespace

void PlatformWriteStdout(const char* text, size_t count) { WriteAll(1, text, count); }
void PlatformWriteStderr(const char* text, size_t count) { WriteAll(2, text, count); }

const char* PlatformInstallerPath() {
  static char path[4096];
  static bool known = false;
  if (!known) {
    known = true;
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // A path that does not fit would name another file: none at all then.
    path[n > 0 && static_cast<size_t>(n) < sizeof path ? n : 0] = '\0';
  }
  return path;
}

void PlatformExit(int code) {
  PlatformRestoreTerminal();
  PlatformRemovePendingFiles();
  std::exit(code);
}

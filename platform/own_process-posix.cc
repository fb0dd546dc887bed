// The process on Linux: standard output, the running executable, the way out.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/own_process.h"
#include "platform/pending_files.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

// A file over the size limit (ulimit -f) fails its write with EFBIG and
// stops the run as a write error, the terminal given back, instead of
// SIGXFSZ ending the installer where it stands.
void PlatformStartProcess() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// A failed write is not reported: nobody is listening, and the installer
// goes on regardless.
void PlatformWriteStdout(const char* text, size_t count) { WriteAll(1, text, count); }
void PlatformWriteStderr(const char* text, size_t count) { WriteAll(2, text, count); }

bool PlatformStreamIsTerminal(int stream) { return isatty(stream) == 1; }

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

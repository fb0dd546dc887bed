// Placeholder until the real terminal backend lands.
#include <unistd.h>

#include <cstdlib>

#include "platform/exit_cleanup.h"
#include "platform/process.h"
#include "platform/terminal.h"

void PlatformWriteStdout(const char* text, size_t count) {
  if (write(1, text, count) < 0) {
  }
}

const char* PlatformInstallerPath() {
  static char path[4096];
  // readlink adds no terminator, so one byte is held back for it. On failure n is -1 and the path
  // becomes the empty string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  return path;
}

void PlatformExit(int code) {
  PlatformRestoreTerminal();
  PlatformRemovePendingFiles();
  std::exit(code);
}

// The headless process: output unless the run is quiet, the installer path
// the runner gave, and a way out that reports the final screen.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/own_process.h"
#include "platform/pending_files.h"
#include "platform/sim_shared.h"
#include "platform/write_all.h"
#include "screen/screen_text.h"

namespace {

// The dump is written even for a quiet run, which silences only the text; a dump file that cannot
// be opened is passed over.
void Report() {
  const SimOptions& options = SimRunOptions();
  const TextScreen& shown = SimShownScreen();
  if (options.dumpPath) {
    if (FILE* f = std::fopen(options.dumpPath, "wb")) {
      std::fwrite(shown.cells, 1, ScreenImageSize, f);
      std::fputc(shown.cursorX, f);
      std::fputc(shown.cursorY, f);
      std::fclose(f);
    }
  }
  if (options.quiet || !options.printScreen) return;
  static char text[64 * 1024];
  FormatScreenText(shown, options.printCells, text, sizeof text);
  WriteAll(1, text, std::strlen(text));
}

// The exit hook runs before the report. _exit runs no atexit handlers and flushes no stdio, so the
// report must have written everything by then, as its fclose and WriteAll see to.
[[noreturn]] void EndRun(int code) {
  if (SimRunOptions().exitHook) SimRunOptions().exitHook(code);
  Report();
  _exit(code);
}

}  // namespace

// No screen hook is called on this way out, unlike in PlatformExit; the exit hook and the report
// still come.
void SimEndOutOfKeys() {
  if (!SimRunOptions().quiet) {
    const char note[] = "sim: the installer waits for a key that the key script does not have\n";
    WriteAll(2, note, sizeof note - 1);
  }
  PlatformRemovePendingFiles();
  EndRun(SimOutOfKeysExit);
}

void PlatformStartProcess() {}

void PlatformWriteStdout(const char* text, size_t count) {
  if (!SimRunOptions().quiet) WriteAll(1, text, count);
}

void PlatformWriteStderr(const char* text, size_t count) {
  if (!SimRunOptions().quiet) WriteAll(2, text, count);
}

bool PlatformStreamIsTerminal(int stream) { return isatty(stream) == 1; }

const char* PlatformInstallerPath() { return SimRunOptions().installerPath; }

// Pending files are removed first, so both hooks run after that.
void PlatformExit(int code) {
  PlatformRemovePendingFiles();
  if (SimRunOptions().screenHook) SimRunOptions().screenHook(SimShownScreen(), code);
  EndRun(code);
}

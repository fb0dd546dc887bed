// Headless backend: the console draws into memory and keys come from a
// script. Linked into the tool and the tests instead of the real terminal.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/exit_cleanup.h"
#include "platform/process.h"
#include "platform/sim_backend.h"
#include "platform/terminal.h"

namespace {

constexpr int MaxKeys = 4096;

struct ScriptedKey {
  KeyCode key;
  SimArrival arrival;
  uint32_t poll;
};

SimOptions options;
ScriptedKey script[MaxKeys];
int scriptCount = 0;
int scriptNext = 0;        // next OnWait key
KeyCode visible[MaxKeys];  // keys that have arrived, oldest first
int visibleHead = 0;
int visibleCount = 0;
uint32_t polls = 0;
// Keys still waiting for their poll; the search polls once per directory
// entry, so the script is looked through only while there are any.
int polledPending = 0;
TextScreen blankScreen;
const TextScreen* shown = &blankScreen;

void Arrive(KeyCode key) {
  if (visibleCount < MaxKeys) visible[(visibleHead + visibleCount++) % MaxKeys] = key;
}

// Moves the keys whose poll has come into the buffer, in script order.
void DeliverPolled() {
  for (int i = 0; i < scriptCount; ++i) {
    ScriptedKey& k = script[i];
    if (k.arrival == SimArrival::AtPoll && k.poll != 0 && k.poll <= polls) {
      Arrive(k.key);
      k.poll = 0;
      --polledPending;
    }
  }
}

void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void Report() {
  if (options.dumpPath) {
    if (FILE* f = std::fopen(options.dumpPath, "wb")) {
      std::fwrite(shown->cells, 1, ScreenImageSize, f);
      std::fputc(shown->cursorX, f);
      std::fputc(shown->cursorY, f);
      std::fclose(f);
    }
  }
  if (options.quiet || !options.printScreen) return;
  static char text[64 * 1024];
  SimFormatScreen(*shown, options.printCells, text, sizeof text);
  WriteAll(1, text, std::strlen(text));
}

}  // namespace

void SimConfigure(const SimOptions& o) {
  options = o;
  shown = &blankScreen;
  polls = 0;
}

void SimClearKeys() {
  scriptCount = scriptNext = polledPending = 0;
  visibleHead = visibleCount = 0;
}

bool SimAddKey(KeyCode key, SimArrival arrival, uint32_t poll) {
  if (scriptCount >= MaxKeys) return false;
  script[scriptCount++] = {key, arrival, poll};
  if (arrival == SimArrival::Ahead) Arrive(key);
  if (arrival == SimArrival::AtPoll && poll != 0) ++polledPending;
  return true;
}

const TextScreen& SimShownScreen() { return *shown; }

void SimFormatScreen(const TextScreen& screen, bool withCells, char* out, unsigned long cap) {
  unsigned long used = 0;
  auto put = [&](const char* s, size_t n) {
    if (used + n + 1 > cap) return;
    std::memcpy(out + used, s, n);
    used += n;
  };
  for (int row = 0; row < ScreenRows; ++row) {
    int end = ScreenColumns;
    while (end > 0) {
      uint8_t c = screen.cells[2 * (row * ScreenColumns + end - 1)];
      if (c != ' ' && c != 0) break;
      --end;
    }
    for (int col = 0; col < end; ++col) {
      char utf8[4];
      int n = EncodeUtf8(Cp437Glyphs[screen.cells[2 * (row * ScreenColumns + col)]], utf8);
      put(utf8, static_cast<size_t>(n));
    }
    put("\n", 1);
  }
  if (withCells) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "\ncursor: %d %d\n", screen.cursorX, screen.cursorY);
    put(line, static_cast<size_t>(n));
    static const char hex[] = "0123456789abcdef";
    for (int row = 0; row < ScreenRows; ++row) {
      for (int col = 0; col < ScreenColumns; ++col) {
        uint8_t a = screen.cells[2 * (row * ScreenColumns + col) + 1];
        char pair[2] = {hex[a >> 4], hex[a & 15]};
        put(pair, 2);
      }
      put("\n", 1);
    }
  }
  out[used] = '\0';
}

TerminalStatus PlatformOpenTerminal() { return TerminalStatus::Ready; }
void PlatformRunWithoutTerminal() {}

void PlatformShowScreen(const TextScreen& screen) { shown = &screen; }
void PlatformShowStopScreen(const TextScreen& screen) { shown = &screen; }

bool PlatformKeyWaiting() {
  ++polls;
  if (options.pollHook) options.pollHook(polls);
  if (polledPending > 0) DeliverPolled();
  return visibleCount > 0;
}

KeyCode PlatformReadKey() {
  if (visibleCount == 0) {
    if (options.screenHook) options.screenHook(*shown, -1);
    while (scriptNext < scriptCount && script[scriptNext].arrival != SimArrival::OnWait) ++scriptNext;
    if (scriptNext < scriptCount) {
      Arrive(script[scriptNext++].key);
    } else if (polledPending > 0) {
      // The installer waits before the poll came: the key arrives now.
      polls = 0xFFFFFFFFu;
      DeliverPolled();
    } else {
      if (!options.quiet) {
        const char note[] = "sim: the installer waits for a key that the key script does not have\n";
        if (write(2, note, sizeof note - 1) < 0) {
        }
      }
      PlatformRemovePendingFiles();
      if (options.exitHook) options.exitHook(SimOutOfKeysExit);
      Report();
      _exit(SimOutOfKeysExit);
    }
  }
  KeyCode key = visible[visibleHead];
  visibleHead = (visibleHead + 1) % MaxKeys;
  --visibleCount;
  return key;
}

void PlatformReleaseTerminal() {}
void PlatformReacquireTerminal() {}
void PlatformRestoreTerminal() {}

void PlatformStartProcess() {}

void PlatformWriteStdout(const char* text, size_t count) {
  if (!options.quiet) WriteAll(1, text, count);
}

void PlatformWriteStderr(const char* text, size_t count) {
  if (!options.quiet) WriteAll(2, text, count);
}

const char* PlatformInstallerPath() { return options.installerPath; }

void PlatformExit(int code) {
  PlatformRemovePendingFiles();
  if (options.screenHook) options.screenHook(*shown, code);
  if (options.exitHook) options.exitHook(code);
  Report();
  _exit(code);
}

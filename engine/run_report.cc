#include "engine/run_report.h"

#include <cstring>

#include "engine/run_options.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

// The longest line: a few words around two texts of 255 characters, each
// character at most 3 bytes of UTF-8.
char line[2 * 3 * 255 + 128];
size_t lineLength = 0;

// The progress line, while it stands on standard error.
bool progressShown = false;
uint32_t progressPercent = 0;

void Send(bool toStderr) {
  if (lineLength < sizeof line) line[lineLength++] = '\n';
  bool redraw = progressShown && !toStderr && PlatformStreamIsTerminal(1);
  if (toStderr || redraw) EraseProgressLine();
  (toStderr ? PlatformWriteStderr : PlatformWriteStdout)(line, lineLength);
  lineLength = 0;
  if (redraw) ShowProgressLine(progressPercent);
}

}  // namespace

void LineText(const char* text) {
  size_t n = std::strlen(text);
  if (n > sizeof line - 1 - lineLength) n = sizeof line - 1 - lineLength;
  std::memcpy(line + lineLength, text, n);
  lineLength += n;
}

void LineCp437(const uint8_t* text, int count) {
  lineLength += Cp437ToDisplayText(text, count, line + lineLength, sizeof line - 1 - lineLength);
}

void SendLine() {
  if (!ReportsLines()) {
    lineLength = 0;
    return;
  }
  Send(false);
}

void SendErrorLine() { Send(true); }

void ShowProgressLine(uint32_t percent) {
  // "installing [##########------------------------------]  25%", the same
  // width whatever it says, so that each one covers the last.
  constexpr int Width = 40;
  char text[Width + 32] = "\rinstalling [";
  size_t n = std::strlen(text);
  int filled = static_cast<int>(percent * Width / 100);
  for (int i = 0; i < Width; ++i) text[n++] = i < filled ? '#' : '-';
  text[n++] = ']';
  text[n++] = ' ';
  text[n++] = percent >= 100 ? '1' : ' ';
  text[n++] = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
  text[n++] = static_cast<char>('0' + percent % 10);
  text[n++] = '%';
  PlatformWriteStderr(text, n);
  progressShown = true;
  progressPercent = percent;
}

void EraseProgressLine() {
  if (!progressShown) return;
  PlatformWriteStderr("\r\x1b[K", 4);
  progressShown = false;
}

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

void Send(bool toStderr) {
  if (lineLength < sizeof line) line[lineLength++] = '\n';
  (toStderr ? PlatformWriteStderr : PlatformWriteStdout)(line, lineLength);
  lineLength = 0;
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

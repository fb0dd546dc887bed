/*
 * Checks and stores the settings of a run without screens, and builds the text lines such a run
 * reports. A line is gathered piece by piece in one static buffer by LineText and LineCp437, then
 * leaves through SendLine or SendErrorLine, which empty the buffer for the next. Because the
 * buffer is shared, a line must be sent before another is begun.
 */
#include "engine/unattended.h"

#include <cstring>

#include "engine/home_path.h"
#include "engine/installer_state.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

// The longest line: a few words around two texts of 255 characters, each
// character at most 3 bytes of UTF-8.
char line[2 * 3 * 255 + 128];
// Stays at or below sizeof line - 1 while a line is gathered, which keeps the last byte free for
// the newline.
size_t lineLength = 0;

void Send(bool toStderr) {
  if (lineLength < sizeof line) line[lineLength++] = '\n';
  (toStderr ? PlatformWriteStderr : PlatformWriteStdout)(line, lineLength);
  lineLength = 0;
}

}  // namespace

// The directory is worked out in a local buffer and `installer` is written only after the last
// check, so a refusal leaves it as it was.
bool SetUnattendedRun(const char* target, bool noExec, bool quiet, const char*& why) {
  uint8_t dir[255];
  int length = 0;
  if (target != nullptr) {
    size_t size = std::strlen(target);
    if (size == 0) {
      why = "--target needs a directory";
      return false;
    }
    // The directory is what the path editor would hold had it been typed
    // there: CP437, a leading "~" the home directory, at most the field's
    // width, with its '/'.
    const char* tooLong =
        "the directory of --target must be at most 67 characters of code page 437";
    if (!OsNameToCp437(target, size, dir, sizeof dir, length) || length < 1) {
      why = tooLong;
      return false;
    }
    switch (ExpandHomePath(dir, length, FieldWidth)) {
      case HomeExpansion::NoHome:
        why = "--target: ~ stands for $HOME, which is unset, not absolute or not code page 437";
        return false;
      case HomeExpansion::TooLong:
        why = "the directory of --target, ~ expanded, must be at most 67 characters";
        return false;
      case HomeExpansion::None:
      case HomeExpansion::Expanded:
        break;
    }
    // Tested after the expansion, since the limit applies to the path with the home directory in
    // it.
    if (length > FieldWidth) {
      why = tooLong;
      return false;
    }
  }
  installer.runMode = RunMode::Unattended;
  installer.noExec = noExec;
  installer.quiet = quiet;
  installer.givenTarget.Assign(dir, length);
  // "/opt/app" becomes "/opt/app/", while "/" stays as it is. Without a target the length is 0,
  // givenTarget is empty, and the first test keeps dir[-1] from being read.
  if (length > 0 && dir[length - 1] != '/') installer.givenTarget.Append(static_cast<uint8_t>('/'));
  return true;
}

// Reads installer.targetDir, which must already hold the directory found. A search gives, for
// example, "target /games/ (the search found GAME.EXE there)".
void ReportFind(const uint8_t* file, int length, bool inCurrentDir) {
  if (installer.quiet) return;
  LineText("target ");
  LineCp437(installer.targetDir);
  LineText(inCurrentDir ? " (the current directory holds " : " (the search found ");
  LineCp437(file, length);
  LineText(inCurrentDir ? ")" : " there)");
  SendLine();
}

void LineText(const char* text) {
  size_t n = std::strlen(text);
  // Text that does not fit is cut. The buffer has 1658 bytes, so with 1650 gathered a text of 20
  // adds only 7.
  if (n > sizeof line - 1 - lineLength) n = sizeof line - 1 - lineLength;
  std::memcpy(line + lineLength, text, n);
  lineLength += n;
}

void LineCp437(const uint8_t* text, int count) {
  lineLength += Cp437ToDisplayText(text, count, line + lineLength, sizeof line - 1 - lineLength);
}

void SendLine() {
  if (installer.quiet) {
    // The gathered text must be dropped even when nothing is sent, or the next line would begin
    // with it.
    lineLength = 0;
    return;
  }
  Send(false);
}

void SendErrorLine() { Send(true); }

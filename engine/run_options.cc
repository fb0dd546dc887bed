/*
 * Checks and converts the --target directory in a local buffer and writes the global run options
 * only after the last check, so a refused directory leaves them as they were.
 */
#include "engine/run_options.h"

#include <cstring>

#include "engine/home_path.h"
#include "text/cp437.h"

RunOptions runOptions;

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
    // A text that converts to nothing is refused too, since length 0 means no target further down.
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
    // The buffer holds up to 255 bytes, so the width is checked here: 67 characters and an added
    // '/' just fill givenTarget's 68.
    if (length > FieldWidth) {
      why = tooLong;
      return false;
    }
  }
  runOptions.mode = RunMode::Unattended;
  runOptions.noExec = noExec;
  runOptions.quiet = quiet;
  runOptions.givenTarget.Assign(dir, length);
  // Without a target the text stays empty; a '/' added there would name the root directory.
  if (length > 0 && dir[length - 1] != '/')
    runOptions.givenTarget.Append(static_cast<uint8_t>('/'));
  return true;
}

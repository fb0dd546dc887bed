// The path editor of AskDir records: the target directory typed at the end
// of a 67-cell field.

#include "engine/path_entry.h"
#include "console/text_console.h"
#include "engine/archive_reader.h"
#include "engine/home_path.h"
#include "engine/installer_state.h"
#include "engine/run_report.h"
#include "engine/stops.h"

namespace {

using TargetDir = decltype(installer.targetDir);

// WriteAt takes byte positions; a field that starts far right can reach
// beyond column 255, which a byte would wrap back to the field's own row.
// The cell just after it in row order is the same one a row further down.
void BlankCellAt(int offset) {
  int x = installer.fieldX + offset;
  int y = installer.fieldY;
  if (x > 255) {
    x -= ScreenColumns;
    if (y < 255) ++y;  // beyond the last row only the column counts
  }
  const uint8_t blank = ' ';
  WriteAt(static_cast<uint8_t>(x), static_cast<uint8_t>(y), &blank, 1, installer.textAttr);
}

void ShowField(const TargetDir& typed) {
  int shown = typed.length < FieldWidth ? typed.length : FieldWidth;
  WriteAt(installer.fieldX, installer.fieldY, typed.chars, shown, installer.textAttr);
}

// A leading "~" or "~/" stands for the home directory, as in a shell.
// False when it cannot be expanded (no usable home directory, or the path
// would not fit the field): a cut or literal "~" would name another
// directory, so the user edits on instead.
bool ExpandHome(TargetDir& typed) {
  int length = typed.length;
  HomeExpansion e = ExpandHomePath(typed.chars, length, FieldWidth);
  if (e == HomeExpansion::None) return true;
  if (e != HomeExpansion::Expanded) return false;
  typed.length = static_cast<uint8_t>(length);
  // The expansion may be shorter than what was typed ("~/x" with home "/").
  WriteAt(installer.fieldX, installer.fieldY, installer.message, installer.textAttr);
  return true;
}

// The record's default directory, as if typed: at most the field's width
// (a longer one, which the tool never writes, is not used), its "~"
// expanded where it can be. False without one.
bool TakeDefault(TargetDir& typed) {
  const RecordFields& fields = CurrentFields();
  if (fields.textLength == 0 || fields.textLength > FieldWidth) return false;
  typed.Assign(fields.text, fields.textLength);
  return true;
}

}  // namespace

void EditTargetDir() {
  TargetDir& typed = installer.targetDir;
  if (!typed.Empty() || OnlyReading()) return;

  installer.message.Clear();
  installer.message.PadTo(FieldWidth);
  if (Unattended()) {
    // Nobody to ask: the directory of the command line is the answer, else
    // the record's default, taken as Enter would take it.
    if (!runOptions.givenTarget.Empty()) {
      typed.Assign(runOptions.givenTarget);
      return;
    }
    if (!TakeDefault(typed)) StopWith("no target directory: give --target DIR");
    int length = typed.length;
    switch (ExpandHomePath(typed.chars, length, FieldWidth)) {
      case HomeExpansion::NoHome:
        StopWith("no target directory: the default ", typed,
                 " needs $HOME, which is unset, not absolute or not code page 437; give "
                 "--target DIR");
      case HomeExpansion::TooLong:
        StopWith("no target directory: the default ", typed,
                 ", ~ expanded, is longer than 67 characters; give --target DIR");
      case HomeExpansion::None:
      case HomeExpansion::Expanded:
        break;
    }
    typed.length = static_cast<uint8_t>(length);
    if (typed.chars[typed.length - 1] != '/') typed.Append(static_cast<uint8_t>('/'));
    LineText("target ");
    LineCp437(typed);
    LineText(" (the default of the directory prompt)");
    SendLine();
    return;
  }
  // Keys typed before the field is on the screen were meant for something
  // else (a second Enter, the rest of what interrupted a search).
  DropTypedAhead();
  WriteAt(installer.fieldX, installer.fieldY, installer.message, installer.textAttr);
  // The editor opens with the default, the cursor at its end; a "~" that
  // cannot be expanded stays, and Enter refuses it as it refuses one typed.
  if (TakeDefault(typed)) ExpandHome(typed);

  // Every key that changes nothing rings the bell: the user learns at once
  // that the field is full, and a cut path is never taken unnoticed.
  for (;;) {
    ShowField(typed);
    KeyCode key = GetKey();
    if (IsCancelKey(key)) AbortInstall();
    if (key == KeyEnter) {
      if (ExpandHome(typed)) break;
      RingBell();
    } else if (key == KeyBackspace || key == KeyLeft) {
      if (typed.Empty()) {
        RingBell();
      } else {
        --typed.length;
        BlankCellAt(typed.length);
      }
    } else if ((key & 0xFF) >= ' ' && typed.length < FieldWidth) {
      // Blanks included: Linux names may hold them.
      typed.Append(static_cast<uint8_t>(key & 0xFF));
    } else {
      RingBell();  // the field is full, or a key the editor has no use for
    }
  }

  // Even a path that fills the whole field gets its '/', so that the files
  // land inside it.
  if (!typed.Empty() && typed.chars[typed.length - 1] != '/')
    typed.Append(static_cast<uint8_t>('/'));
  ShowField(typed);
}

// The path editor of AskDir records: the target directory typed at the end
// of a 67-cell field.

#include "console/text_console.h"
#include "engine/installer_state.h"

namespace {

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
  WriteAt(static_cast<uint8_t>(x), static_cast<uint8_t>(y), &blank, 1);
}

}  // namespace

void EditTargetDir() {
  ShortStr<67>& typed = installer.targetDir;
  if (!typed.Empty()) return;

  installer.message.Clear();
  installer.message.PadTo(FieldWidth);
  WriteAt(installer.fieldX, installer.fieldY, installer.message);

  KeyCode key;
  for (;;) {
    WriteAt(installer.fieldX, installer.fieldY, typed);
    key = GetKey();
    if (key == KeyEnter || key == KeyEsc) break;
    if (key == KeyBackspace || key == KeyLeft) {
      if (!typed.Empty()) {
        --typed.length;
        BlankCellAt(typed.length);
      }
    } else if ((key & 0xFF) > ' ') {
      typed.Append(static_cast<uint8_t>(key & 0xFF));
    }
  }
  if (key == KeyEsc) AbortInstall();

  // The slash is dropped when the field is full: a path of 67 characters
  // stays as typed.
  if (!typed.Empty() && typed.chars[typed.length - 1] != '/') typed.Append(static_cast<uint8_t>('/'));
  WriteAt(installer.fieldX, installer.fieldY, typed);
}

#include "console/text_console.h"

#include <cstring>

#include <cassert>

#include "platform/own_process.h"
#include "platform/terminal.h"
#include "text/cp437.h"

TextScreen textScreen;

namespace {

bool consoleShown = true;

void ScrollUp() {
  std::memmove(textScreen.cells, textScreen.cells + ScreenColumns * 2,
               ScreenImageSize - ScreenColumns * 2);
  uint8_t* last = textScreen.cells + ScreenImageSize - ScreenColumns * 2;
  for (int c = 0; c < ScreenColumns; ++c) {
    last[2 * c] = ' ';
    last[2 * c + 1] = NormalAttr;
  }
}

void SetCursor(int linear) {
  textScreen.cursorX = static_cast<uint8_t>(linear % ScreenColumns);
  textScreen.cursorY = static_cast<uint8_t>(linear / ScreenColumns);
}

// Row-major from (x, y), wrapping at column 80 and scrolling past the last
// cell, as the PC's write-string service does. Positions beyond the grid
// count on in the same row-major order.
void PutText(uint8_t x, uint8_t y, const uint8_t* text, int count, uint8_t attr) {
  constexpr int Cells = ScreenColumns * ScreenRows;
  int linear = y * ScreenColumns + x;
  while (linear >= Cells) linear -= ScreenColumns;  // what the scroll would leave
  if (count == 0) {
    SetCursor(linear);
    return;
  }
  if (linear + count < Cells) {
    // Nothing scrolls: the common case, a field written over and over.
    uint8_t* cell = textScreen.cells + 2 * linear;
    for (int i = 0; i < count; ++i) {
      cell[2 * i] = text[i];
      cell[2 * i + 1] = attr;
    }
    SetCursor(linear + count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (linear >= Cells) {
      ScrollUp();
      linear -= ScreenColumns;
    }
    textScreen.cells[2 * linear] = text[i];
    textScreen.cells[2 * linear + 1] = attr;
    ++linear;
  }
  if (linear >= Cells) {
    ScrollUp();
    linear -= ScreenColumns;
  }
  SetCursor(linear);
}

}  // namespace

void ShowConsole(bool shown) { consoleShown = shown; }

void WriteAt(uint8_t x, uint8_t y, const uint8_t* text, int count, uint8_t attr) {
  if (!consoleShown) return;
  PutText(x, y, text, count, attr);
  PlatformShowScreen(textScreen);
}

void PaintCells(uint8_t x, uint8_t y, const uint8_t* text, int count, uint8_t attr) {
  if (!consoleShown || x >= ScreenColumns || y >= ScreenRows) return;
  if (count > ScreenColumns - x) count = ScreenColumns - x;
  uint8_t* cell = textScreen.cells + CellOffset(x, y);
  for (int i = 0; i < count; ++i) {
    cell[2 * i] = text[i];
    cell[2 * i + 1] = attr;
  }
  PlatformShowScreen(textScreen);
}

void ShowWholeScreen(const TextScreen& screen) {
  if (!consoleShown) return;
  textScreen = screen;
  PlatformShowScreen(textScreen);
}

void FatalStop(const uint8_t* text, int length, const char* reason, int status) {
  for (int i = 0; i < ScreenImageSize; i += 2) {
    textScreen.cells[i] = ' ';
    textScreen.cells[i + 1] = NormalAttr;
  }
  PutText(0, 0, text, length, ErrorAttr);
  int rows = length > ScreenColumns ? (length - 1) / ScreenColumns + 1 : 1;
  if (reason != nullptr) {
    uint8_t why[ScreenColumns];
    int n = OsTextToCp437Lenient(reason, why, ScreenColumns);
    PutText(0, static_cast<uint8_t>(rows), why, n, ErrorAttr);
    ++rows;
  }
  // The blank of row 1, column 0 only where the message left that cell
  // free: a longer message keeps its 81st character, which would otherwise
  // turn the path it names into another.
  const uint8_t blank = ' ';
  if (rows == 1) PutText(0, 1, &blank, 1, NormalAttr);
  // The shell's prompt goes on under the message, so that what the shell
  // prints next does not push the message out of view.
  PutText(0, static_cast<uint8_t>(rows < 2 ? 2 : rows), nullptr, 0, NormalAttr);
  PlatformShowStopScreen(textScreen);
  PlatformExit(status);
}

void ShowScreenImage(uint8_t* buffer, uint16_t count, uint16_t& written) {
  written = count;
  if (!consoleShown) return;
  // A stream shorter than an image leaves the cells it did not reach as
  // they were, instead of showing stale bytes of the decoder's block.
  size_t n = count < ScreenImageSize ? count : ScreenImageSize;
  std::memcpy(textScreen.cells, buffer, n);
  PlatformShowScreen(textScreen);
}

bool KeyWaiting() { return consoleShown && PlatformKeyWaiting(); }

KeyCode GetKey() {
  assert(consoleShown);
  return PlatformReadKey();
}

void DropTypedAhead() {
  if (consoleShown) PlatformDropTypedAhead();
}

void RingBell() {
  if (consoleShown) PlatformRingBell();
}

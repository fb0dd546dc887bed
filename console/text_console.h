#pragma once
// Positioned text, full-screen images, the fatal-message screen and keys.

#include <cstdint>

#include "screen/text_screen.h"
#include "text/short_str.h"

extern TextScreen textScreen;

// Whether the console is shown: a run without a terminal draws nothing,
// and no key is ever waiting there. Said once, before the chain runs; shown
// until then.
void ShowConsole(bool shown);

// Writes `count` characters from (x, y) in `attr`; an empty text only moves
// the cursor. Not shown, nothing is drawn.
void WriteAt(uint8_t x, uint8_t y, const uint8_t* text, int count, uint8_t attr);
template <int N>
void WriteAt(uint8_t x, uint8_t y, const ShortStr<N>& text, uint8_t attr) {
  WriteAt(x, y, text.chars, text.length, attr);
}

// Writes `count` cells from (x, y) in `attr`, within the row, and leaves
// the cursor where it is: for what is kept up to date beside the field (a
// progress bar). Not shown, nothing is drawn.
void PaintCells(uint8_t x, uint8_t y, const uint8_t* text, int count, uint8_t attr);

// The whole screen at once, its cells and cursor: a page that covers
// everything, and what it covered put back.
void ShowWholeScreen(const TextScreen& screen);

// Clears the screen, shows `text` in ErrorAttr at the top left, every
// character of it, and `reason` (null: none) on the row below it; leaves
// the cursor at the start of the row below both (row 2 at the least) and
// ends the process with `status`.
[[noreturn]] void FatalStop(const uint8_t* text, int length, const char* reason, int status);

// A WriteBlockProc: paints the first 4000 bytes of the block.
void ShowScreenImage(uint8_t* buffer, uint16_t count, uint16_t& written);

// Not shown, no key is ever waiting, and none may be asked for.
bool KeyWaiting();
KeyCode GetKey();
// Before a prompt where the user decides (a confirmation, the path
// editor) is drawn: keys that arrive before it is on the screen are dropped.
void DropTypedAhead();
// The bell, for a key that is refused.
void RingBell();

#pragma once
// Positioned text, full-screen images, the fatal-message screen and keys.

#include <cstdint>

#include "screen/text_screen.h"
#include "text/short_str.h"

extern TextScreen textScreen;

// Writes `count` characters from (x, y) in the installer's textAttr; an
// empty text only moves the cursor. Unattended, nothing is drawn.
void WriteAt(uint8_t x, uint8_t y, const uint8_t* text, int count);
template <int N>
void WriteAt(uint8_t x, uint8_t y, const ShortStr<N>& text) {
  WriteAt(x, y, text.chars, text.length);
}

// Clears the screen, shows the installer's message in ErrorAttr at the top
// left, every character of it, and the stop's reason (stopReason) on the
// row below it; leaves the cursor at the start of the row below both (row
// 2 at the least) and ends the process with the installer's stopStatus.
// Unattended, the message goes to standard error instead, ": " and the
// reason behind it.
[[noreturn]] void FatalStop();

// A WriteBlockProc: paints the first 4000 bytes of the block.
void ShowScreenImage(uint8_t* buffer, uint16_t count, uint16_t& written);

// Unattended, no key is ever waiting, and none may be asked for.
bool KeyWaiting();
KeyCode GetKey();
// Before a prompt where the user decides (a confirmation, the path
// editor) is drawn: keys that arrive before it is on the screen are dropped.
void DropTypedAhead();
// The bell, for a key that is refused.
void RingBell();

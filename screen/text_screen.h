#pragma once
// The 80 x 25 PC text screen held in memory: character byte then attribute
// byte per cell, row by row, exactly the layout of a 4000-byte screen image.

#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenImageSize = ScreenColumns * ScreenRows * 2;

constexpr uint8_t NormalAttr = 7;
constexpr uint8_t ErrorAttr = 12;

// Where the cell at (column, row) starts in a screen image: its character
// byte, then its attribute byte.
constexpr int CellOffset(int column, int row) { return 2 * (row * ScreenColumns + column); }

struct TextScreen {
  uint8_t cells[ScreenImageSize] = {};
  uint8_t cursorX = 0;
  uint8_t cursorY = 0;
};

using KeyCode = uint16_t;

constexpr KeyCode KeyBackspace = 8;
constexpr KeyCode KeyEnter = 13;
constexpr KeyCode KeyEsc = 27;
constexpr KeyCode KeySpace = 32;
constexpr KeyCode KeyLeft = 0x4B00;
constexpr KeyCode KeyCtrlC = 3;

// Where the installer asks the user (a key wait, a confirmation, the path
// editor), Ctrl-C cancels like Esc: it is how Linux users cancel.
constexpr bool IsCancelKey(KeyCode key) { return key == KeyEsc || key == KeyCtrlC; }

#pragma once
// A text screen drawn as a VGA would show it: 8 x 16 pixels a cell, the 16
// PC colours, the glyphs of a console font, the cursor as an underline.
// Bit 7 is blink: its cells show their colours without blinking.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/text_screen.h"
#include "tools/console_font.h"

constexpr int CellWidth = 8;
constexpr int CellHeight = 16;
constexpr int PictureWidth = ScreenColumns * CellWidth;  // 640
constexpr int PictureHeight = ScreenRows * CellHeight;   // 400

// The PC palette, RGB, in attribute order (0 black, 1 blue ... 15 white).
extern const uint8_t PcPalette[16][3];

// One palette index per pixel, row by row.
struct ScreenPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(PictureWidth * PictureHeight);
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * PictureWidth + x)]; }
};

// `font` must be 8 x 16. Codes whose character the font lacks are drawn
// with its replacement glyph (U+FFFD, else '?'); they are counted in
// `missing` when it is given.
ScreenPicture DrawScreen(const TextScreen& screen, const ConsoleFont& font, int* missing = nullptr);

// The picture as a 4-bit palette PNG; false with the reason in `error`.
bool EncodePng(const ScreenPicture& picture, std::vector<uint8_t>& out, std::string& error);

#pragma once
// A Linux console font (PSF 1 or 2, gzip'd or plain) with its Unicode
// table: the glyphs that `zendrak preview` draws the screen with.

#include <cstdint>
#include <string>
#include <vector>

// The font the preview uses unless told otherwise: the PC's own 8 x 16 VGA
// glyphs with a table that covers every code of code page 437.
constexpr const char* DefaultConsoleFont = "/usr/share/consolefonts/default8x16.psf.gz";

struct ConsoleFont {
  int width = 0;
  int height = 0;
  int glyphCount = 0;
  int bytesPerRow = 0;
  std::vector<uint8_t> bitmaps;                   // glyphCount glyphs of height rows, top row first
  std::vector<std::pair<char32_t, int>> unicode;  // sorted by character

  // The glyph that shows `c`, or -1 when the table has none.
  int GlyphFor(char32_t c) const;
  // Whether pixel (x, y) of glyph g is set; x from the left, y from the top.
  bool Pixel(int g, int x, int y) const {
    const uint8_t* row = &bitmaps[static_cast<size_t>((g * height + y) * bytesPerRow)];
    return (row[x / 8] >> (7 - x % 8)) & 1;
  }
};

// False with the reason in `error` (the file cannot be read, is no PSF
// font, or has no Unicode table).
bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error);
// The same from the file's bytes.
bool ConsoleFontFromBytes(const std::vector<uint8_t>& raw, ConsoleFont& font, std::string& error);

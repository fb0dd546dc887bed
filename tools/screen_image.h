#pragma once
// Full-screen images for ScreenImage records, made from the three kinds of
// source a script may name: a raw 4000-byte image, plain text, ANSI art.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where a source went wrong: 1-based line and column (0 when the problem
// is the file as a whole).
struct ScreenError {
  int line = 0;
  int column = 0;
  std::string message;
};

// Exactly ScreenImageSize bytes, taken as they are.
bool ScreenFromRaw(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& cells,
                   ScreenError& error);

// UTF-8 text of at most 25 lines of at most 80 columns (tabs stop every 8
// columns), converted to CP437 with the control-code glyphs; every cell,
// written or not, gets `attr`.
bool ScreenFromText(const std::vector<uint8_t>& text, uint8_t attr, std::vector<uint8_t>& cells,
                    ScreenError& error);

struct AnsiInfo {
  bool sauce = false;      // a SAUCE record was found and stripped
  bool iceColors = false;  // its flags asked for bright backgrounds
  bool clipped = false;    // something was drawn below row 25 and dropped
};

// CP437 bytes with escape sequences, drawn on a blank screen of attribute 7.
// Every byte sequence gives an image.
AnsiInfo ScreenFromAnsi(const uint8_t* data, size_t size, std::vector<uint8_t>& cells);

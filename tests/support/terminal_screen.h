#pragma once
// What a terminal shows after a program's output: enough of a terminal for
// what the installer sends (cursor positions, erasing, autowrap, line
// feeds that scroll), so that a test reads the screen as a user sees it
// and not the bytes, which skip every cell that did not change.

#include <string>
#include <string_view>
#include <vector>

struct TerminalScreen {
  int columns = 80;
  int rows = 25;
  std::vector<std::string> cells;  // each a UTF-8 glyph, row by row
  int column = 0;
  int row = 0;
  bool autowrap = true;
  bool cursorShown = true;  // a frame hides the cursor while it draws
  int bells = 0;            // BEL bytes received
  std::string pending;      // an escape sequence or a character not complete yet

  TerminalScreen(int width = 80, int height = 25);
  void Feed(std::string_view bytes);
  // As a terminal window resized: what fits stays where it is.
  void Resize(int width, int height);
  // The row's text, trailing blanks trimmed.
  std::string Row(int row) const;
  bool Shows(const std::string& text) const;  // on one row
  std::string Text() const;                   // every row, for a failure's message
};

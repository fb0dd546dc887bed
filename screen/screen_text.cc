/*
 * Dumps a screen as UTF-8 text, one line per row, optionally followed by the cursor position and a
 * grid of attributes in hex. The result is always zero-terminated, which needs a cap of at least
 * 1.
 */
#include "screen/screen_text.h"

#include <cstdint>
#include <cstring>

#include "text/cp437.h"
#include "text/format_text.h"

void FormatScreenText(const TextScreen& screen, bool withCells, char* out, size_t cap) {
  size_t used = 0;
  auto put = [&](const char* s, size_t n) {
    // A piece goes in whole or not at all, so no UTF-8 character is cut; the 1 keeps room for the
    // final zero.
    if (used + n + 1 > cap) return;
    std::memcpy(out + used, s, n);
    used += n;
  };
  for (int row = 0; row < ScreenRows; ++row) {
    int end = ScreenColumns;
    while (end > 0) {
      uint8_t c = screen.cells[CellOffset(end - 1, row)];
      // Trailing blanks are trimmed whatever their colour.
      if (c != ' ' && c != 0) break;
      --end;
    }
    for (int col = 0; col < end; ++col) {
      char utf8[4];
      int n = EncodeUtf8(Cp437Glyphs[screen.cells[CellOffset(col, row)]], utf8);
      put(utf8, static_cast<size_t>(n));
    }
    put("\n", 1);
  }
  if (withCells) {
    char line[32];
    int n = FormatText(line, sizeof line, "\ncursor: %d %d\n", screen.cursorX, screen.cursorY);
    put(line, static_cast<size_t>(n));
    static const char hex[] = "0123456789abcdef";
    for (int row = 0; row < ScreenRows; ++row) {
      for (int col = 0; col < ScreenColumns; ++col) {
        uint8_t a = screen.cells[CellOffset(col, row) + 1];
        // Background digit first: 0x1F becomes "1f".
        char pair[2] = {hex[a >> 4], hex[a & 15]};
        put(pair, 2);
      }
      put("\n", 1);
    }
  }
  out[used] = '\0';
}

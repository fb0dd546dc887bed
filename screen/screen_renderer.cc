/*
 * Turns the difference between a screen and the shadow of what the terminal shows into one run of
 * bytes. Glyph and colour sequences come from tables built once at start-up; cursor moves and
 * colour changes are added only where the tracked terminal state differs from what the next cell
 * needs. The shadow is updated while the bytes are produced, so the caller must send all of them
 * or have the renderer forget the screen.
 */
#include "screen/screen_renderer.h"

#include <cstring>

#include "text/cp437.h"

namespace {

constexpr int RowBytes = ScreenColumns * 2;

// Each attribute's SGR and each code's glyph, prepared once so that the
// hot path only copies.
struct Tables {
  // The longest colour sequence, with blink, takes 12 bytes, so 15 hold any entry and a Piece
  // fills 16.
  struct Piece {
    uint8_t length;
    char bytes[15];
  };
  Piece sgr[256];
  Piece glyph[256];

  Tables() {
    for (int i = 0; i < 256; ++i) {
      sgr[i].length = static_cast<uint8_t>(AttributeSgr(static_cast<uint8_t>(i), sgr[i].bytes));
      glyph[i].length = static_cast<uint8_t>(EncodeUtf8(Cp437Glyphs[i], glyph[i].bytes));
    }
  }
};

const Tables tables;

// One or two digits only: n must stay within 0 to 99.
char* PutNumber(char* p, int n) {
  if (n >= 10) *p++ = static_cast<char>('0' + n / 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}

char* MoveCursor(char* p, int column, int row) {
  *p++ = '\x1b';
  *p++ = '[';
  p = PutNumber(p, row + 1);
  *p++ = ';';
  p = PutNumber(p, column + 1);
  *p++ = 'H';
  return p;
}

// Writes 15 bytes whatever the length, so out needs room past the end; the next piece overwrites
// the surplus.
char* Put(char* p, const Tables::Piece& piece) {
  std::memcpy(p, piece.bytes, sizeof piece.bytes);  // fixed size: one move
  return p + piece.length;
}

}  // namespace

// Adds no terminating zero. For example, 0x1F gives "\x1b[0;97;44m": bright white on blue. The
// leading 0 clears a blink left by the previous attribute.
size_t AttributeSgr(uint8_t attr, char* out) {
  // PC colour order is blue-green-red from bit 0, ANSI red-green-blue.
  static constexpr char Ansi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  char* p = out;
  *p++ = '\x1b';
  *p++ = '[';
  *p++ = '0';
  *p++ = ';';
  if (attr & 0x80) {
    *p++ = '5';
    *p++ = ';';
  }
  *p++ = (attr & 0x08) ? '9' : '3';
  *p++ = Ansi[attr & 7];
  *p++ = ';';
  *p++ = '4';
  *p++ = Ansi[(attr >> 4) & 7];
  *p++ = 'm';
  return static_cast<size_t>(p - out);
}

size_t RenderScreen(ScreenRenderer& r, const TextScreen& screen, bool full,
                    char out[RenderBufferSize]) {
  static constexpr char Hide[] = "\x1b[?25l";
  static constexpr char Show[] = "\x1b[?25h";
  char* p = out;
  if (!r.sent) full = true;
  // With attribute and position unknown, the first cell drawn sends both.
  if (full) RendererForgetTerminal(r);
  bool hidden = false;
  // Locals, since every byte stored through p might alias the renderer.
  int attr = r.attr, cursorColumn = r.column, cursorRow = r.row;
  for (int row = 0; row < ScreenRows; ++row) {
    const uint8_t* now = screen.cells + row * RowBytes;
    uint8_t* was = r.shown.cells + row * RowBytes;
    if (!full && std::memcmp(now, was, RowBytes) == 0) continue;
    for (int column = 0; column < ScreenColumns; ++column) {
      uint16_t cell, old;
      std::memcpy(&cell, now + 2 * column, 2);
      std::memcpy(&old, was + 2 * column, 2);
      if (!full && cell == old) continue;
      if (!hidden) {
        std::memcpy(p, Hide, sizeof Hide - 1);
        p += sizeof Hide - 1;
        hidden = true;
      }
      uint8_t c = now[2 * column];
      uint8_t a = now[2 * column + 1];
      if (cursorRow != row || cursorColumn != column) p = MoveCursor(p, column, row);
      if (attr != a) {
        p = Put(p, tables.sgr[a]);
        attr = a;
      }
      p = Put(p, tables.glyph[c]);
      cursorRow = row;
      // Autowrap is off: the cursor sticks in the last column. Who knows
      // what a terminal makes of that, so the next cell positions anew.
      cursorColumn = column + 1 < ScreenColumns ? column + 1 : -1;
    }
    std::memcpy(was, now, RowBytes);
  }
  int cx = screen.cursorX < ScreenColumns ? screen.cursorX : ScreenColumns - 1;
  int cy = screen.cursorY < ScreenRows ? screen.cursorY : ScreenRows - 1;
  // After a write to the last column cursorColumn is -1, so this always positions anew then. A
  // mere cursor move ends up here too, without hiding the cursor.
  if (cursorColumn != cx || cursorRow != cy) {
    p = MoveCursor(p, cx, cy);
    cursorColumn = cx;
    cursorRow = cy;
  }
  if (hidden) {
    std::memcpy(p, Show, sizeof Show - 1);
    p += sizeof Show - 1;
  }
  r.sent = true;
  r.attr = attr;
  r.column = cursorColumn;
  r.row = cursorRow;
  r.shown.cursorX = screen.cursorX;
  r.shown.cursorY = screen.cursorY;
  return static_cast<size_t>(p - out);
}

/*
 * Turns raw bytes, UTF-8 text or ANSI art into the same 80 x 25 image of character and attribute
 * pairs. The raw and text readers are strict: they stop at the first problem and describe it in a
 * ScreenError. The ANSI reader accepts any input: ScreenFromAnsi strips a SAUCE record, splits the
 * bytes into characters and escape sequences, and hands them to an AnsiPainter, which keeps the
 * cursor and colours and draws straight into the caller's cells. Text and ANSI both start from
 * Blank, which gives the vector the size that later writes by index rely on.
 */
#include "tools/screen_image.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "screen/text_screen.h"
#include "text/cp437.h"

// Each cell is two bytes, the character and then its attribute, hence the step of 2.
static void Blank(std::vector<uint8_t>& cells, uint8_t attr) {
  cells.assign(ScreenImageSize, 0);
  for (int i = 0; i < ScreenImageSize; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attr;
  }
}

bool ScreenFromRaw(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& cells,
                   ScreenError& error) {
  // No line or column is set here, since the problem is the size of the whole file.
  if (bytes.size() != ScreenImageSize) {
    error.message = "a raw screen image must be exactly " + std::to_string(ScreenImageSize) +
                    " bytes, this one has " + std::to_string(bytes.size());
    return false;
  }
  cells = bytes;
  return true;
}

bool ScreenFromText(const std::vector<uint8_t>& text, uint8_t attr, std::vector<uint8_t>& cells,
                    ScreenError& error) {
  Blank(cells, attr);
  size_t i = 0;
  size_t n = text.size();
  // A byte order mark is not part of the picture.
  if (n >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) i = 3;
  int row = 0;
  int col = 0;
  // Takes a 0-based column and uses the current row, turning both into the 1-based position of the
  // error. It returns false so that callers can return its result.
  auto fail = [&](int column, const std::string& message) {
    error.line = row + 1;
    error.column = column + 1;
    error.message = message;
    return false;
  };
  while (i < n) {
    uint8_t b = text[i];
    if (b == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    // Skipped wherever it stands, so files with CR LF line ends read like those with LF alone.
    if (b == '\r') {
      ++i;
      continue;
    }
    if (row >= ScreenRows) return fail(col, "more than 25 lines");
    if (b == '\t') {
      // Moves to the next multiple of 8: column 3 goes to 8, and 72 to 80, which is still allowed
      // as the end of a full line. From 80 it would be 88, an error.
      int next = (col / 8 + 1) * 8;
      if (next > ScreenColumns) return fail(col, "line longer than 80 columns");
      col = next;
      ++i;
      continue;
    }
    char32_t c;
    int used = DecodeUtf8(text.data() + i, n - i, c);
    if (used <= 0) return fail(col, "not valid UTF-8");
    int code = Cp437FromUnicode(c, true);
    if (code < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
      return fail(col, std::string("character ") + hex + " has no CP437 form");
    }
    // Tested before the write, so column 80 can be reached but not written to.
    if (col >= ScreenColumns) return fail(col, "line longer than 80 columns");
    cells[CellOffset(col, row)] = static_cast<uint8_t>(code);
    ++col;
    i += static_cast<size_t>(used);
  }
  return true;
}

namespace {

constexpr size_t SauceSize = 128;
constexpr size_t SauceCommentsAt = 104;
constexpr size_t SauceFlagsAt = 105;
constexpr size_t SauceDataTypeAt = 94;
constexpr size_t CommentLineSize = 64;
// Keeps Here() within an int: about a million rows of 80 columns is some 84 million.
constexpr int RowLimit = 1 << 20;  // far below, nothing is drawn anyway

// Keeps `col` within 0 to 79 and `row` within 0 to RowLimit after each call. Rows below the screen
// are legal positions, but nothing is drawn there.
struct AnsiPainter {
  std::vector<uint8_t>& cells;
  AnsiInfo info;
  int row = 0, col = 0;
  int savedRow = 0, savedCol = 0;
  int fg = 7, bg = 0;  // 0..15; 90-97 and 100-107 give 8..15
  bool bold = false, blink = false, reverse = false;

  // Builds the PC attribute from the state at the moment of drawing. Bold red on blue (1, 31, 44)
  // is colour 4 with bit 3 added, 12, over background 1, which gives 0x1C.
  uint8_t Attr() const {
    int f = fg | (bold ? 8 : 0);
    int b = bg;
    if (info.iceColors && blink) b |= 8;
    // Swapped after bold is added, so default colours in reverse give 0x70. A bright colour that
    // lands in the background keeps its high bit only with iceColors.
    if (reverse) std::swap(f, b);
    int attr = (f & 0x0F) | ((b & 7) << 4);
    // Bit 7 has two uses: a bright background with iceColors, blinking without.
    bool bit7 = info.iceColors ? (b & 8) != 0 : blink;
    return static_cast<uint8_t>(attr | (bit7 ? 0x80 : 0));
  }

  void Put(uint8_t c) {
    if (row < ScreenRows) {
      cells[CellOffset(col, row)] = c;
      cells[CellOffset(col, row) + 1] = Attr();
    } else {
      info.clipped = true;
    }
    // Wraps as soon as column 80 is filled, so a full row followed by its own line feed leaves an
    // empty row.
    if (++col >= ScreenColumns) NewLine();
  }

  void NewLine() {
    col = 0;
    if (row < RowLimit) ++row;
  }

  // Cells [from, to) of the whole screen, counted row by row.
  void Erase(int from, int to) {
    // The clamping lets callers pass positions below the screen: from there, erasing to the end
    // does nothing, and erasing from the start clears it all.
    if (from < 0) from = 0;
    if (to > ScreenColumns * ScreenRows) to = ScreenColumns * ScreenRows;
    for (int i = from; i < to; ++i) {
      cells[i * 2] = ' ';
      // Erased cells take the current colours, not the default ones.
      cells[i * 2 + 1] = Attr();
    }
  }

  int Here() const { return row * ScreenColumns + col; }

  void Sgr(const int* p, int n) {
    // A sequence without parameters means the same as parameter 0.
    if (n == 0) {
      Reset();
      return;
    }
    for (int i = 0; i < n; ++i) {
      int v = p[i];
      if (v == 0)
        Reset();
      else if (v == 1)
        bold = true;
      else if (v == 5 || v == 6)
        blink = true;
      else if (v == 7)
        reverse = true;
      else if (v == 22)
        bold = false;
      else if (v == 25)
        blink = false;
      else if (v == 27)
        reverse = false;
      else if (v >= 30 && v <= 37)
        fg = PcColor(v - 30);
      else if (v == 39)
        fg = 7;
      else if (v >= 40 && v <= 47)
        bg = PcColor(v - 40);
      else if (v == 49)
        bg = 0;
      else if (v >= 90 && v <= 97)
        fg = PcColor(v - 90) | 8;
      else if (v >= 100 && v <= 107)
        bg = PcColor(v - 100) | 8;
    }
  }

  void Reset() {
    fg = 7;
    bg = 0;
    bold = blink = reverse = false;
  }

  // ANSI orders red, green, blue from bit 0; the PC from bit 2.
  static int PcColor(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

  void Csi(uint8_t final, const int* p, int n) {
    int a = n > 0 ? p[0] : 0;
    // For the cursor moves, a missing or zero count means one step.
    int count = a > 0 ? a : 1;
    switch (final) {
      case 'A':
        row = row - count < 0 ? 0 : row - count;
        break;
      case 'B':
        row = row + count > RowLimit ? RowLimit : row + count;
        break;
      case 'C':
        // Stops at the last column; only drawn characters wrap to the next row.
        col = col + count >= ScreenColumns ? ScreenColumns - 1 : col + count;
        break;
      case 'D':
        col = col - count < 0 ? 0 : col - count;
        break;
      case 'H':
      case 'f': {
        // Positions are 1-based, and a missing or zero value means 1, so a bare H goes to the top
        // left corner.
        int r = n > 0 && p[0] > 0 ? p[0] : 1;
        int c = n > 1 && p[1] > 0 ? p[1] : 1;
        row = r - 1;
        col = c > ScreenColumns ? ScreenColumns - 1 : c - 1;
        break;
      }
      case 's':
        savedRow = row;
        savedCol = col;
        break;
      case 'u':
        row = savedRow;
        col = savedCol;
        break;
      case 'J':
        if (a == 0)
          Erase(Here(), ScreenColumns * ScreenRows);
        else if (a == 1)
          Erase(0, Here() + 1);
        else if (a == 2) {
          // Clearing the whole screen also moves the cursor home, as ANSI.SYS does; the partial
          // forms leave it where it is.
          Erase(0, ScreenColumns * ScreenRows);
          row = col = 0;
        }
        break;
      case 'K': {
        if (row >= ScreenRows) break;
        int start = row * ScreenColumns;
        if (a == 0)
          Erase(Here(), start + ScreenColumns);
        else if (a == 1)
          Erase(start, Here() + 1);
        else if (a == 2)
          Erase(start, start + ScreenColumns);
        break;
      }
      case 'm':
        Sgr(p, n);
        break;
      default:
        break;
    }
  }
};

}  // namespace

AnsiInfo ScreenFromAnsi(const uint8_t* data, size_t size, std::vector<uint8_t>& cells) {
  Blank(cells, NormalAttr);
  AnsiPainter paint{cells, {}};
  size_t end = size;
  // The record takes up the last 128 bytes. Unless it is cut off from `end`, its text would be
  // drawn as part of the art.
  if (size >= SauceSize && std::memcmp(data + size - SauceSize, "SAUCE00", 7) == 0) {
    const uint8_t* sauce = data + size - SauceSize;
    paint.info.sauce = true;
    uint8_t dataType = sauce[SauceDataTypeAt];
    // The flags mean something only for character and binary-text art.
    if ((dataType == 1 || dataType == 5) && (sauce[SauceFlagsAt] & 1)) paint.info.iceColors = true;
    end = size - SauceSize;
    // A comment block stands right before the record: 5 bytes of mark and 64 for each line, so two
    // lines take 133. It is removed only if it fits and the mark is there.
    size_t comments = 5 + CommentLineSize * sauce[SauceCommentsAt];
    if (sauce[SauceCommentsAt] > 0 && end >= comments &&
        std::memcmp(data + end - comments, "COMNT", 5) == 0)
      end -= comments;
  }
  size_t i = 0;
  while (i < end) {
    uint8_t b = data[i++];
    switch (b) {
      case 0x1A:
        return paint.info;  // Ctrl-Z: the end of the art
      case '\r':
        paint.col = 0;
        continue;
      case '\n':
        paint.NewLine();
        continue;
      case '\t': {
        int next = (paint.col / 8 + 1) * 8;
        paint.col = next >= ScreenColumns ? ScreenColumns - 1 : next;
        continue;
      }
      case '\b':
        if (paint.col > 0) --paint.col;
        continue;
      case 0x07:
        continue;  // the bell draws nothing
      // The only case that leaves the switch by break, and so reaches the escape handling below.
      case 0x1B:
        break;
      default:
        paint.Put(b);
        continue;
    }
    // An escape. Only CSI sequences mean something; a lone ESC and the
    // character after it are dropped.
    if (i >= end) break;
    if (data[i] != '[') {
      // Drops only a printable character; a control code after a lone ESC still acts.
      if (data[i] >= 0x20 && data[i] < 0x7F) ++i;
      continue;
    }
    ++i;
    int params[16];
    int count = 0;
    int current = -1;  // -1: no digit yet
    bool privateMarker = false;
    bool done = false;
    while (i < end && !done) {
      uint8_t c = data[i];
      if (c >= '0' && c <= '9') {
        current = (current < 0 ? 0 : current) * 10 + (c - '0');
        // Caps the value at each digit, so that a long run of digits cannot overflow the int.
        if (current > 9999) current = 9999;
        ++i;
      } else if (c == ';') {
        // An empty parameter before a semicolon counts as 0, which keeps later ones in place:
        // ";5H" gives 0 and 5, so row 1, column 5. Parameters past the sixteenth are dropped.
        if (count < 16) params[count++] = current < 0 ? 0 : current;
        current = -1;
        ++i;
      } else if (c >= 0x3C && c <= 0x3F) {  // < = > ?
        privateMarker = true;
        ++i;
      } else if (c >= 0x20 && c <= 0x2F) {
        ++i;  // intermediate bytes: none of ours use them
      } else if (c >= 0x40 && c <= 0x7E) {
        if (current >= 0 && count < 16) params[count++] = current;
        ++i;
        // Sequences with a private marker, such as "?7h", are read to their end but not carried
        // out.
        if (!privateMarker) paint.Csi(c, params, count);
        done = true;
      } else {
        // The byte is not consumed, so a line feed inside an unfinished sequence still starts a
        // new row.
        done = true;  // a broken sequence: the byte is drawn as usual
      }
    }
  }
  return paint.info;
}

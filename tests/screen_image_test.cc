// Screen images from their three sources: raw, plain text, ANSI art.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "screen/text_screen.h"
#include "tests/support/table_rows.h"
#include "tools/screen_image.h"

namespace {

using Cells = std::vector<uint8_t>;

// A screen is 80 x 25 cells of two bytes, the character first and its attribute behind it, 4000
// bytes in all.
Cells BlankScreen(uint8_t attr) {
  Cells c(ScreenImageSize);
  for (int i = 0; i < ScreenImageSize; i += 2) {
    c[i] = ' ';
    c[i + 1] = attr;
  }
  return c;
}

// Writes CP437 bytes from (col, row) on, without wrapping.
void Put(Cells& c, int col, int row, const std::string& text, uint8_t attr) {
  // Cell (2, 1) starts at byte (1 * 80 + 2) * 2 = 164. The index simply counts on, so callers must
  // keep the text inside its row and inside the screen.
  for (size_t i = 0; i < text.size(); ++i) {
    int at = (row * ScreenColumns + col + static_cast<int>(i)) * 2;
    c[at] = static_cast<uint8_t>(text[i]);
    c[at + 1] = attr;
  }
}

// Names the first cell where the screens differ, or "" when equal.
std::string FirstDifference(const Cells& want, const Cells& got) {
  // The size comes first because the loop reads both screens up to the full size.
  if (got.size() != want.size()) return "size " + std::to_string(got.size());
  // Steps by whole cells, so a wrong character and a wrong attribute are reported together. Byte
  // 164 is cell 82, printed as column 82 % 80 = 2, row 82 / 80 = 1.
  for (int i = 0; i < ScreenImageSize; i += 2) {
    if (want[i] != got[i] || want[i + 1] != got[i + 1]) {
      char out[96];
      std::snprintf(out, sizeof out, "cell %d,%d: want %02X/%02X, got %02X/%02X",
                    (i / 2) % ScreenColumns, (i / 2) / ScreenColumns, want[i], want[i + 1], got[i],
                    got[i + 1]);
      return out;
    }
  }
  return "";
}

// A SAUCE record for character art: `flags` is TFlags, `comments` the
// number of comment lines.
std::string Sauce(uint8_t flags, uint8_t comments = 0, uint8_t dataType = 1) {
  // The record has a fixed 128 bytes. Text fields are padded with blanks, while the binary fields
  // from 90 to 105 must be zeroed first, or the blanks would read as numbers.
  std::string s(128, ' ');
  std::memcpy(&s[0], "SAUCE00", 7);
  for (int i = 90; i < 106; ++i) s[i] = 0;
  s[94] = static_cast<char>(dataType);
  s[95] = 1;  // ANSi
  // Width and height are 16-bit little-endian fields. Writing the low byte is enough, as bytes 97
  // and 99 are already zero.
  s[96] = 80;
  s[98] = 25;
  s[104] = static_cast<char>(comments);
  s[105] = static_cast<char>(flags);
  return s;
}

std::string CommentBlock(int lines) {
  // Five bytes of mark and 64 for each line: two lines make 133 bytes. `lines` must equal the
  // `comments` given to Sauce, because that count tells a reader how far back the block begins.
  std::string s = "COMNT";
  for (int i = 0; i < lines; ++i) s += std::string(64, 'c');
  return s;
}

// A row names just the cells that differ from the blank screen. Since the whole screen is
// compared, a character drawn anywhere else fails the row as well.
struct AnsiCase {
  const char* label;
  std::string art;
  std::function<void(Cells&)> expect;  // applied to a blank screen of attribute 7
  // Rows that lose nothing can leave this out; it is true where art falls off the bottom of the
  // screen.
  bool clipped = false;
};

void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.label; }

std::vector<AnsiCase> AnsiCases() {
  const std::string esc = "\x1b[";
  // An attribute holds the foreground in its low digit, the background in bits 4 to 6 and blink or
  // a bright background in bit 7. ANSI and the PC number red and blue the other way round: 33;44
  // is ANSI 3 on 4, which becomes 6 on 1, so 0x16. Reverse swaps after that step: 36;41 gives
  // 0x43, and with 7 it is 0x34. With 91;104 the foreground is 0xC and the background 1: 0x1C
  // without iCE, 0x9C with it.
  return {
      {"plain characters", "AB", [](Cells& c) { Put(c, 0, 0, "AB", 0x07); }},
      {"CP437 bytes are kept", "\xC9\xCD\xBB",
       [](Cells& c) { Put(c, 0, 0, "\xC9\xCD\xBB", 0x07); }},
      {"bold red, then reset", esc + "1;31mR" + esc + "0mN",
       [](Cells& c) {
         // Bold adds 8 to the PC's red, 4, which makes 0x0C.
         Put(c, 0, 0, "R", 0x0C);
         Put(c, 1, 0, "N", 0x07);
       }},
      {"empty SGR resets", esc + "1;32m" + esc + "mN", [](Cells& c) { Put(c, 0, 0, "N", 0x07); }},
      {"ANSI colour order becomes PC order", esc + "33;44mX",
       [](Cells& c) { Put(c, 0, 0, "X", 0x16); }},
      {"blink sets bit 7", esc + "5;37;40mB", [](Cells& c) { Put(c, 0, 0, "B", 0x87); }},
      {"reverse swaps the colours", esc + "36;41;7mR", [](Cells& c) { Put(c, 0, 0, "R", 0x34); }},
      {"22, 25 and 27 undo bold, blink and reverse", esc + "1;5;7m" + esc + "22;25;27mN",
       [](Cells& c) { Put(c, 0, 0, "N", 0x07); }},
      {"39 and 49 give the default colours", esc + "31;42m" + esc + "39;49mD",
       [](Cells& c) { Put(c, 0, 0, "D", 0x07); }},
      {"90-97 bright foreground, 100-107 without iCE lose their brightness", esc + "91;104mX",
       [](Cells& c) { Put(c, 0, 0, "X", 0x1C); }},
      {"unknown SGR codes are ignored", esc + "4;38;2mU",
       [](Cells& c) { Put(c, 0, 0, "U", 0x07); }},
      {"a character in column 79 moves to the next line", std::string(80, 'x') + "y",
       [](Cells& c) {
         // The cursor moves on as soon as column 79 is filled, not when the next character
         // arrives; the row after this one depends on that.
         Put(c, 0, 0, std::string(80, 'x'), 0x07);
         Put(c, 0, 1, "y", 0x07);
       }},
      {"so a full line and CR LF leave a blank line", std::string(80, 'x') + "\r\nZ",
       [](Cells& c) {
         // The full line has already put the cursor on row 1, so CR LF takes it to row 2 and row 1
         // stays empty.
         Put(c, 0, 0, std::string(80, 'x'), 0x07);
         Put(c, 0, 2, "Z", 0x07);
       }},
      {"CR LF and a lone LF both start a line", "ab\r\ncd\nef",
       [](Cells& c) {
         Put(c, 0, 0, "ab", 0x07);
         Put(c, 0, 1, "cd", 0x07);
         Put(c, 0, 2, "ef", 0x07);
       }},
      {"CR returns to column 0", "abc\rX", [](Cells& c) { Put(c, 0, 0, "Xbc", 0x07); }},
      {"tab stops every 8 columns, backspace steps back", "a\tb\bc",
       [](Cells& c) {
         // The tab puts b in column 8, the backspace returns from 9 to 8, and c overwrites b.
         Put(c, 0, 0, "a", 0x07);
         Put(c, 8, 0, "c", 0x07);
       }},
      {"CUP with H and f, 1-based, default home", esc + "5;10HA" + esc + "2;3fB" + esc + "HC",
       [](Cells& c) {
         // The sequence gives the row first and counts from 1, Put takes the column first and
         // counts from 0: 5;10 becomes 9, 4.
         Put(c, 9, 4, "A", 0x07);
         Put(c, 2, 1, "B", 0x07);
         Put(c, 0, 0, "C", 0x07);
       }},
      {"CUF and CUB", "A" + esc + "3CB" + esc + "10C" + esc + "2DX",
       [](Cells& c) {
         // A leaves the cursor in column 1, 3 to the right is 4 for B. From 5 it goes 10 right to
         // 15 and 2 back to 13 for X.
         Put(c, 0, 0, "A", 0x07);
         Put(c, 4, 0, "B", 0x07);
         Put(c, 13, 0, "X", 0x07);
       }},
      {"CUD keeps the column, CUU goes up", "ab" + esc + "2Bc" + esc + "AD",
       [](Cells& c) {
         // The cursor is in column 2 after ab and goes down to row 2. Drawing c moves it to column
         // 3, and one row up D lands at 3, 1.
         Put(c, 0, 0, "ab", 0x07);
         Put(c, 2, 2, "c", 0x07);
         Put(c, 3, 1, "D", 0x07);
       }},
      {"moves stop at the screen's edges", esc + "99AA" + esc + "99CB" + esc + "99DC",
       [](Cells& c) {
         // B in column 79 moves the cursor to the start of row 1, so the 99 steps left find it at
         // the edge already and C is drawn there.
         Put(c, 0, 0, "A", 0x07);
         Put(c, 79, 0, "B", 0x07);
         Put(c, 0, 1, "C", 0x07);
       }},
      {"s saves and u restores the cursor", esc + "3;3H" + esc + "s" + esc + "10;10HY" + esc + "uX",
       [](Cells& c) {
         Put(c, 9, 9, "Y", 0x07);
         Put(c, 2, 2, "X", 0x07);
       }},
      {"2J clears in the current colour and homes the cursor", "junk" + esc + "44m" + esc + "2JX",
       [](Cells& c) {
         // Replaces the whole expected screen, since the clear colours every cell: background 44
         // becomes the PC's 1 and gives 0x17.
         c = BlankScreen(0x17);
         Put(c, 0, 0, "X", 0x17);
       }},
      {"K erases to the end of the line in the current colour",
       "abcdef" + esc + "1;3H" + esc + "41m" + esc + "K",
       [](Cells& c) {
         // Column 3 is index 2, so 78 cells are erased up to column 79. They take the red
         // background, 0x47, while ab keeps its old attribute.
         Put(c, 0, 0, "ab", 0x07);
         Put(c, 2, 0, std::string(78, ' '), 0x47);
       }},
      {"2K erases the whole line, 1K up to the cursor",
       "abc\r\ndef" + esc + "2K" + esc + "1;2H" + esc + "1K",
       [](Cells& c) { Put(c, 2, 0, "c", 0x07); }},
      {"rows below 25 are dropped",
       [] {
         // The field is a string, so the lambda is called on the spot. It makes 30 lines for 25
         // rows, and the 5 lost ones are what sets `clipped`.
         std::string s;
         for (int r = 0; r < 30; ++r) s += "L\r\n";
         return s;
       }(),
       [](Cells& c) {
         for (int r = 0; r < 25; ++r) Put(c, 0, r, "L", 0x07);
       },
       true},
      {"Ctrl-Z ends the art",
       "A\x1A"
       "B",
       [](Cells& c) { Put(c, 0, 0, "A", 0x07); }},
      {"a lone ESC and the character behind it are dropped", "\x1bXA",
       [](Cells& c) { Put(c, 0, 0, "A", 0x07); }},
      {"private sequences are ignored", esc + "?7hA", [](Cells& c) { Put(c, 0, 0, "A", 0x07); }},
      {"an unfinished sequence at the end draws nothing", "A" + esc + "31",
       [](Cells& c) { Put(c, 0, 0, "A", 0x07); }},
      {"a broken sequence gives its byte back",
       "A" + esc +
           "3\x01"
           "B",
       [](Cells& c) {
         // The byte 0x01 cannot belong to the sequence, so it ends it and is drawn as a character.
         // The literal is split because \x01B would be read as the single byte 0x1B.
         Put(c, 0, 0,
             "A\x01"
             "B",
             0x07);
       }},
      {"SAUCE after Ctrl-Z is stripped", "AB\x1A" + Sauce(0),
       [](Cells& c) { Put(c, 0, 0, "AB", 0x07); }},
      {"SAUCE without Ctrl-Z is stripped too", "AB" + Sauce(0),
       [](Cells& c) { Put(c, 0, 0, "AB", 0x07); }},
      {"the comment block goes with it", "AB" + CommentBlock(2) + Sauce(0, 2),
       [](Cells& c) { Put(c, 0, 0, "AB", 0x07); }},
      {"iCE: bright backgrounds from 100-107 set bit 7", esc + "91;104mX" + Sauce(1),
       [](Cells& c) { Put(c, 0, 0, "X", 0x9C); }},
      {"iCE: blink means bright background, bit 7 as well", esc + "5;41mX" + Sauce(1),
       [](Cells& c) { Put(c, 0, 0, "X", 0xC7); }},
      {"without iCE blink is bit 7", esc + "5;41mX" + Sauce(0),
       [](Cells& c) { Put(c, 0, 0, "X", 0xC7); }},
      {"iCE: reverse with bold makes a bright background", esc + "1;7mX" + Sauce(1),
       [](Cells& c) { Put(c, 0, 0, "X", 0xF0); }},
      {"without iCE reverse with bold loses that brightness", esc + "1;7mX" + Sauce(0),
       [](Cells& c) { Put(c, 0, 0, "X", 0x70); }},
      {"iCE only for character art", esc + "91;104mX" + Sauce(1, 0, 2),
       [](Cells& c) { Put(c, 0, 0, "X", 0x1C); }},
  };
}

class ScreenImageAnsi : public testing::TestWithParam<AnsiCase> {};

// The expected screen starts from attribute 7, the colour the art itself starts in. The art goes
// in with its length, so its bytes need no terminator.
TEST_P(ScreenImageAnsi, AnsiArt) {
  const AnsiCase& k = GetParam();
  Cells want = BlankScreen(0x07);
  k.expect(want);
  Cells got;
  const std::string& art = k.art;
  AnsiInfo info = ScreenFromAnsi(reinterpret_cast<const uint8_t*>(art.data()), art.size(), got);
  EXPECT_EQ(FirstDifference(want, got), "") << k.label;
  EXPECT_EQ(info.clipped, k.clipped) << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenImageAnsi, testing::ValuesIn(AnsiCases()),
                         NamedBy(&AnsiCase::label));

struct TextCase {
  const char* label;
  std::string text;
  uint8_t attr;
  std::function<void(Cells&)> expect;  // applied to a blank screen of `attr`
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

std::vector<TextCase> TextCases() {
  // The text comes in as UTF-8 and the expected cells hold code page 437 bytes, so three box
  // characters of three bytes each fill just three cells.
  return {
      {"one line in one attribute, the rest blank in it too", "Hi\n", 0x1E,
       [](Cells& c) { Put(c, 0, 0, "Hi", 0x1E); }},
      {"box drawing in UTF-8 becomes CP437", "\u2554\u2550\u2557", 0x07,
       [](Cells& c) { Put(c, 0, 0, "\xC9\xCD\xBB", 0x07); }},
      {"control-code glyphs map to their codes", "\u263A\u2666", 0x07,
       [](Cells& c) { Put(c, 0, 0, "\x01\x04", 0x07); }},
      {"tabs stop every 8 columns", "a\tb\t\tc", 0x07,
       [](Cells& c) {
         // From column 1 the tab goes to 8 for b. From 9 the two tabs go to 16 and then 24 for c.
         Put(c, 0, 0, "a", 0x07);
         Put(c, 8, 0, "b", 0x07);
         Put(c, 24, 0, "c", 0x07);
       }},
      {"CR LF line ends, byte order mark",
       "\xEF\xBB\xBF"
       "a\r\nb\r\n",
       0x07,
       [](Cells& c) {
         // The byte order mark takes no cell, so a stands in column 0.
         Put(c, 0, 0, "a", 0x07);
         Put(c, 0, 1, "b", 0x07);
       }},
      {"80 columns and 25 lines fit",
       [] {
         std::string s;
         for (int r = 0; r < 25; ++r) s += std::string(80, 'x') + "\n";
         return s;
       }(),
       0x07,
       [](Cells& c) {
         for (int r = 0; r < 25; ++r) Put(c, 0, r, std::string(80, 'x'), 0x07);
       }},
  };
}

class ScreenImageText : public testing::TestWithParam<TextCase> {};

TEST_P(ScreenImageText, PlainText) {
  const TextCase& k = GetParam();
  Cells want = BlankScreen(k.attr);
  k.expect(want);
  Cells got;
  ScreenError e;
  ASSERT_TRUE(ScreenFromText(std::vector<uint8_t>(k.text.begin(), k.text.end()), k.attr, got, e))
      << k.label << ": " << e.message;
  EXPECT_EQ(FirstDifference(want, got), "") << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenImageText, testing::ValuesIn(TextCases()),
                         NamedBy(&TextCase::label));

// Line and column count from 1 and name the first character that cannot be taken, as the message
// to the user does with its source file.
struct TextErrorCase {
  const char* label;
  std::string text;
  int line, column;
  std::string message;
};

void PrintTo(const TextErrorCase& c, std::ostream* os) { *os << c.label; }

std::vector<TextErrorCase> TextErrorCases() {
  std::string lines26;
  for (int r = 0; r < 26; ++r) lines26 += "x\n";
  // Columns count characters of the line. After 80 x the tab is the 81st, so it is refused at the
  // same place as an 81st letter.
  return {
      {"81 columns", std::string(81, 'x'), 1, 81, "line longer than 80 columns"},
      {"a tab behind column 80", std::string(80, 'x') + "\t", 1, 81, "line longer than 80 columns"},
      {"26 lines", lines26, 26, 1, "more than 25 lines"},
      {"bytes that are not UTF-8", "ab\n\xFF", 2, 1, "not valid UTF-8"},
      {"a character with no CP437 form", "a\u20AC", 1, 2, "character U+20AC has no CP437 form"},
  };
}

class ScreenImageTextError : public testing::TestWithParam<TextErrorCase> {};

// Just the error is checked: the contents of `got` after a failure are not part of what these rows
// promise.
TEST_P(ScreenImageTextError, PlainTextErrors) {
  const TextErrorCase& k = GetParam();
  Cells got;
  ScreenError e;
  EXPECT_FALSE(ScreenFromText(std::vector<uint8_t>(k.text.begin(), k.text.end()), 7, got, e))
      << k.label;
  EXPECT_EQ(e.line, k.line) << k.label;
  EXPECT_EQ(e.column, k.column) << k.label;
  EXPECT_EQ(e.message, k.message) << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenImageTextError, testing::ValuesIn(TextErrorCases()),
                         NamedBy(&TextErrorCase::label));

TEST(ScreenImage, RawImageIsTakenAsItIs) {
  std::vector<uint8_t> raw(ScreenImageSize);
  // The step of 7 gives neighbouring bytes different values and wraps at 256, so byte 37 holds 259
  // - 256 = 3. A swapped or shifted byte would show in the comparison.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  Cells got;
  ScreenError e;
  ASSERT_TRUE(ScreenFromRaw(raw, got, e));
  EXPECT_EQ(got, raw);
  // One byte short is enough to be refused: the size must match exactly and is not padded.
  raw.pop_back();
  EXPECT_FALSE(ScreenFromRaw(raw, got, e));
  EXPECT_EQ(e.message, "a raw screen image must be exactly 4000 bytes, this one has 3999");
}

}  // namespace

// TextScreen -> terminal bytes: only what changed, in the right colours.

#include "screen/screen_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"

namespace {

// Builds text screens cell by cell, passes them to RenderScreen and compares the terminal bytes
// that come back. Put writes the input, Render runs one call, and Frame, WholeScreen and Sgr help
// to spell the expected bytes. The renderer remembers between calls what the terminal shows, so
// the order of calls within a test matters. Several tests render twice for that reason: the second
// call must return an empty string.
struct Cell {
  int column, row;
  uint8_t c, attr;
};

// Two bytes per cell, character then attribute, row after row. With 80 columns, column 2 of row 1
// lands at 2 * (1 * 80 + 2) = 164 and its attribute at 165. Nothing checks the index, so column
// and row must lie within the grid.
void Put(TextScreen& s, const Cell& cell) {
  s.cells[2 * (cell.row * ScreenColumns + cell.column)] = cell.c;
  s.cells[2 * (cell.row * ScreenColumns + cell.column) + 1] = cell.attr;
}

// The renderer comes in by reference because each call updates what it remembers. The string is
// cut at the returned length, as the rest of the buffer is just filler.
std::string Render(ScreenRenderer& r, const TextScreen& s, bool full = false) {
  std::vector<char> out(RenderBufferSize);
  size_t n = RenderScreen(r, s, full, out.data());
  return std::string(out.data(), n);
}

// The cursor hidden while cells are drawn, then shown where it belongs.
std::string Frame(const std::string& drawing) { return "\x1b[?25l" + drawing + "\x1b[?25h"; }

// All 2000 cells drawn row by row as `c` in one colour, then the cursor.
std::string WholeScreen(char c, const std::string& sgr, const std::string& cursor) {
  std::string drawing;
  for (int row = 0; row < ScreenRows; ++row) {
    // Terminal positions count from 1, so row 0 is addressed as 1;1.
    drawing += "\x1b[" + std::to_string(row + 1) + ";1H";
    // The colour follows the first position and then holds for the rows below, so it appears once.
    if (row == 0) drawing += sgr;
    drawing += std::string(ScreenColumns, c);
  }
  return Frame(drawing + cursor);
}

// The longest sequences in the table, such as "\x1b[0;5;97;40m", take 12 bytes, so 16 are enough.
// AttributeSgr returns the length, which sets the end of the string.
std::string Sgr(uint8_t attr) {
  char out[16];
  return std::string(out, AttributeSgr(attr, out));
}

struct SgrCase {
  const char* label;
  uint8_t attr;
  const char* sgr;
};

// gtest finds this overload by the argument's type and shows the label in messages instead of the
// raw bytes of the struct.
void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.label; }

// The low four bits are the foreground, the next three the background, the top bit blinks. 0xF4
// gives 5 for blink, 31 for foreground 4 and 47 for background 7. The leading 0 resets the
// terminal first, so a blink from an earlier colour does not linger.
const SgrCase SgrCases[] = {
    {"light grey on black", 0x07, "\x1b[0;37;40m"},
    {"black on black", 0x00, "\x1b[0;30;40m"},
    {"PC blue is ANSI 4", 0x01, "\x1b[0;34;40m"},
    {"green", 0x02, "\x1b[0;32;40m"},
    {"cyan", 0x03, "\x1b[0;36;40m"},
    {"PC red is ANSI 1", 0x04, "\x1b[0;31;40m"},
    {"magenta", 0x05, "\x1b[0;35;40m"},
    {"brown", 0x06, "\x1b[0;33;40m"},
    {"dark grey, the first bright colour", 0x08, "\x1b[0;90;40m"},
    {"bright red", 0x0C, "\x1b[0;91;40m"},
    {"yellow", 0x0E, "\x1b[0;93;40m"},
    {"white", 0x0F, "\x1b[0;97;40m"},
    {"white on blue", 0x1F, "\x1b[0;97;44m"},
    {"white on cyan", 0x3F, "\x1b[0;97;46m"},
    {"bright red on magenta", 0x5C, "\x1b[0;91;45m"},
    {"dark grey on red", 0x48, "\x1b[0;90;41m"},
    {"black on brown", 0x60, "\x1b[0;30;43m"},
    {"black on light grey", 0x70, "\x1b[0;30;47m"},
    {"blinking white", 0x8F, "\x1b[0;5;97;40m"},
    {"blinking red on light grey", 0xF4, "\x1b[0;5;31;47m"},
};

class AttributeSgrCase : public testing::TestWithParam<SgrCase> {};

TEST_P(AttributeSgrCase, MapsPcColoursToAnsi) {
  const SgrCase& c = GetParam();
  // The cast prints the attribute as a number; a uint8_t would be streamed as a character.
  EXPECT_EQ(Sgr(c.attr), c.sgr) << int(c.attr);
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeSgrCase, testing::ValuesIn(SgrCases),
                         NamedBy(&SgrCase::label));

struct RenderCase {
  const char* name;
  std::vector<Cell> cells;
  int cursorX, cursorY;
  // The exact output of the first call. Drawn cells are wrapped in Frame, while a mere cursor move
  // is sent bare.
  std::string bytes;
};

// From a terminal in an unknown state that shows a zeroed screen.
const RenderCase RenderCases[] = {
    {"one cell, cursor behind it", {{0, 0, 'A', 7}}, 1, 0, Frame("\x1b[1;1H\x1b[0;37;40mA")},
    {"one cell, cursor elsewhere",
     {{5, 2, 'A', 7}},
     0,
     24,
     Frame("\x1b[3;6H\x1b[0;37;40mA\x1b[25;1H")},
    {"a run needs one position and one colour",
     {{10, 3, 'a', 0x1F}, {11, 3, 'b', 0x1F}, {12, 3, 'c', 0x1F}},
     13,
     3,
     Frame("\x1b[4;11H\x1b[0;97;44mabc")},
    {"a colour change inside a run",
     {{0, 0, 'A', 7}, {1, 0, 'B', 0x0C}},
     2,
     0,
     Frame("\x1b[1;1H\x1b[0;37;40mA\x1b[0;91;40mB")},
    {"a gap needs a new position",
     {{0, 0, 'A', 7}, {2, 0, 'B', 7}},
     3,
     0,
     Frame("\x1b[1;1H\x1b[0;37;40mA\x1b[1;3HB")},
    {"the next row needs a new position",
     {{79, 0, 'A', 7}, {0, 1, 'B', 7}},
     1,
     1,
     Frame("\x1b[1;80H\x1b[0;37;40mA\x1b[2;1HB")},
    {"bottom right cell, then the cursor",
     {{79, 24, 'Z', 0x70}},
     0,
     0,
     Frame("\x1b[25;80H\x1b[0;30;47mZ\x1b[1;1H")},
    {"glyphs as utf-8",
     {{0, 0, 0xB0, 8}, {1, 0, 0xDB, 8}, {2, 0, 0x01, 8}, {3, 0, 0x7F, 8}, {4, 0, 0xE1, 8}},
     5,
     0,
     Frame("\x1b[1;1H\x1b[0;90;40m\xe2\x96\x91\xe2\x96\x88\xe2\x98\xba\xe2\x8c\x82\xc3\x9f")},
    {"code 0 in a colour is a blank", {{0, 0, 0, 0x40}}, 1, 0, Frame("\x1b[1;1H\x1b[0;30;41m ")},
    {"only the cursor moved", {}, 10, 20, "\x1b[21;11H"},
    {"cursor beyond the grid stays on it", {}, 200, 99, "\x1b[25;80H"},
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderTable : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, ProducesExactlyTheseBytes) {
  const RenderCase& c = GetParam();
  ScreenRenderer r;
  // Tells a fresh renderer that its zeroed record is what the terminal shows. Without it the whole
  // grid would be drawn, not just the cells of the case.
  r.sent = true;
  TextScreen s;
  for (const Cell& cell : c.cells) Put(s, cell);
  // 200 and 99 still fit in a byte, so it is the renderer that must hold the cursor at 25;80.
  s.cursorX = static_cast<uint8_t>(c.cursorX);
  s.cursorY = static_cast<uint8_t>(c.cursorY);
  // PrintToString escapes control bytes, so a mismatch is readable and does not act on the
  // terminal running the test.
  EXPECT_EQ(testing::PrintToString(Render(r, s)), testing::PrintToString(c.bytes));
  EXPECT_EQ(Render(r, s), "") << "a second call has nothing left to do";
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTable, testing::ValuesIn(RenderCases),
                         NamedBy(&RenderCase::name));

// Whatever the terminal showed before is not the screen: every cell is
// drawn once, code 0 in attribute 0 too (as a blank in black).
// From the start, or after RendererForgetScreen.
class RenderScreenUnsent : public testing::TestWithParam<bool> {};

TEST_P(RenderScreenUnsent, NothingCountsAsShownBeforeItWasSent) {
  bool forget = GetParam();
  ScreenRenderer r;
  TextScreen s;
  // The first call makes the screen count as shown. Forgetting must undo that, so both variants
  // expect the same bytes.
  if (forget) {
    Render(r, s);
    RendererForgetScreen(r);
  }
  EXPECT_EQ(testing::PrintToString(Render(r, s)),
            testing::PrintToString(WholeScreen(' ', "\x1b[0;30;40m", "\x1b[1;1H")));
  EXPECT_EQ(Render(r, s), "");
}

INSTANTIATE_TEST_SUITE_P(Renderers, RenderScreenUnsent, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "AfterRendererForgetScreen" : "FromTheStart";
                         });

TEST(RenderScreen, LaterCallsDrawOnlyTheDifferenceAndKeepTheColour) {
  ScreenRenderer r;
  r.sent = true;
  TextScreen s;
  // The dots fill columns 7 to 73, which leaves the cursor right behind them at 74.
  for (int col = 0; col < 67; ++col) Put(s, {7 + col, 20, '.', 0x3F});
  s.cursorX = 74;
  s.cursorY = 20;
  Render(r, s);
  // The next directory shares the first characters with the last one.
  const std::string next = "/usr/share/doc";
  for (size_t i = 0; i < next.size(); ++i)
    Put(s, {7 + static_cast<int>(i), 20, static_cast<uint8_t>(next[i]), 0x3F});
  // Puts back the dot that the slash of the path replaced. Column 7 is then unchanged, and drawing
  // starts at column 8, which the terminal calls 9.
  Put(s, {7, 20, '.', 0x3F});  // unchanged
  // No colour is sent, as 0x3F is still active from the first call. The cursor then has to go back
  // from the end of the text to column 75.
  EXPECT_EQ(Render(r, s), Frame("\x1b[21;9Husr/share/doc\x1b[21;75H"));
  EXPECT_EQ(Render(r, s), "");
}

TEST(RenderScreen, ForgottenTerminalIsPositionedAndColouredAgain) {
  ScreenRenderer r;
  TextScreen s;
  Put(s, {0, 0, 'A', 7});
  s.cursorX = 1;
  Render(r, s);
  RendererForgetTerminal(r);
  EXPECT_EQ(Render(r, s), "\x1b[1;2H") << "cells kept, cursor placed again";
  Put(s, {1, 0, 'B', 7});
  s.cursorX = 2;
  // No position is needed: the call before left the cursor at 1;2, just where the B goes.
  EXPECT_EQ(Render(r, s), Frame("\x1b[0;37;40mB")) << "colour set again";
}

TEST(RenderScreen, FullRepaintDrawsEveryCellRowByRow) {
  ScreenRenderer r;
  TextScreen s;
  for (int row = 0; row < ScreenRows; ++row)
    for (int col = 0; col < ScreenColumns; ++col) Put(s, {col, row, 'x', 0x1E});
  s.cursorX = 3;
  s.cursorY = 4;
  Render(r, s);
  // Nothing differs from the last call, yet `full` sends the position of each row, the colour and
  // all characters again.
  EXPECT_EQ(Render(r, s, true), WholeScreen('x', "\x1b[0;93;44m", "\x1b[5;4H"));
  EXPECT_EQ(Render(r, s), "");
}

// The fixed buffer holds the worst case: every other cell changed (a
// position each), alternating blinking colours, three-byte glyphs.
// The step between changed cells: every cell, or every other one.
class RenderScreenWorstCase : public testing::TestWithParam<int> {};

TEST_P(RenderScreenWorstCase, WorstCaseFitsTheBuffer) {
  int step = GetParam();
  ScreenRenderer r;
  TextScreen s;
  for (int row = 0; row < ScreenRows; ++row)
    for (int col = 0; col < ScreenColumns; col += step)
      Put(s, {col, row, 0xB1, static_cast<uint8_t>((col / step) % 2 ? 0xFF : 0xF7)});
  s.cursorX = 40;
  s.cursorY = 12;
  // The 64 extra bytes are a guard zone: a write past RenderBufferSize would change the 0x55
  // there.
  std::vector<char> out(RenderBufferSize + 64, '\x55');
  size_t n = RenderScreen(r, s, false, out.data());
  EXPECT_LT(n, RenderBufferSize);
  for (size_t i = RenderBufferSize; i < out.size(); ++i) ASSERT_EQ(out[i], '\x55');
}

INSTANTIATE_TEST_SUITE_P(Steps, RenderScreenWorstCase, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& row) {
                           return row.param == 1 ? "EveryCell" : "EveryOtherCell";
                         });

}  // namespace

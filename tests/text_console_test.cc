// The console's operations on the in-memory screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_console.h"
#include "engine/installer_state.h"
#include "engine/stops.h"
#include "tests/support/in_process.h"
#include "tests/support/table_rows.h"

namespace {

// The screen image holds two bytes per cell, the character first and its attribute second, 80
// cells to a row, so row 1 starts at byte 160. The result keeps trailing blanks, and cells nobody
// has written since the reset come back as zero bytes, not spaces.
std::string RowText(int row) {
  std::string s;
  for (int c = 0; c < ScreenColumns; ++c)
    s += static_cast<char>(textScreen.cells[2 * (row * 80 + c)]);
  return s;
}

// Takes column before row, like WriteAt. A result of 0 marks a cell untouched since
// ResetEngineState.
uint8_t AttrAt(int col, int row) { return textScreen.cells[2 * (row * 80 + col) + 1]; }

void Write(uint8_t x, uint8_t y, const std::string& text) {
  WriteAt(x, y, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
          installer.textAttr);
}

TEST(WriteAt, PlacesTextInTheFieldAttributeAndParksTheCursorBehindIt) {
  ResetEngineState();
  installer.textAttr = 0x3F;
  // 67 characters from column 7 occupy columns 7 to 73, so the cursor belongs at 7 + 67 = 74. The
  // cells at 6 and 74 must keep attribute 0, which catches a write that is one cell too wide on
  // either side.
  Write(7, 24, std::string(67, 'x'));
  EXPECT_EQ(textScreen.cursorX, 74);
  EXPECT_EQ(textScreen.cursorY, 24);
  EXPECT_EQ(AttrAt(7, 24), 0x3F);
  EXPECT_EQ(AttrAt(73, 24), 0x3F);
  EXPECT_EQ(AttrAt(74, 24), 0);
  EXPECT_EQ(AttrAt(6, 24), 0);
}

TEST(WriteAt, EmptyTextOnlyMovesTheCursor) {
  ResetEngineState();
  installer.textAttr = 0x4F;
  Write(67, 21, "");
  EXPECT_EQ(textScreen.cursorX, 67);
  EXPECT_EQ(textScreen.cursorY, 21);
  for (int i = 0; i < ScreenImageSize; ++i) ASSERT_EQ(textScreen.cells[i], 0) << i;
}

TEST(WriteAt, WrapsAtColumn80AndScrollsPastTheLastCell) {
  ResetEngineState();
  installer.textAttr = 7;
  // Columns 78 and 79 take "ab"; "cd" goes on at the start of row 4 and leaves the cursor at
  // column 2.
  Write(78, 3, "abcd");
  EXPECT_EQ(RowText(3).substr(78), "ab");
  EXPECT_EQ(RowText(4).substr(0, 2), "cd");
  EXPECT_EQ(textScreen.cursorX, 2);
  EXPECT_EQ(textScreen.cursorY, 4);

  Write(0, 0, "top");
  Write(79, 24, "ZY");  // Z in the last cell, Y brings a new row in
  // Zeros are expected, not spaces: row 1 was never written, and its untouched cells have moved up
  // into row 0.
  EXPECT_EQ(RowText(0).substr(0, 3), std::string(3, '\0'));  // row 0 scrolled away
  EXPECT_EQ(RowText(23)[79], 'Z');
  EXPECT_EQ(RowText(24)[0], 'Y');
  EXPECT_EQ(AttrAt(1, 24), NormalAttr);  // the new row is blank in NormalAttr
  EXPECT_EQ(textScreen.cursorX, 1);
  EXPECT_EQ(textScreen.cursorY, 24);
}

// The boundary of the path that needs no scroll: a text that fills the
// last cell scrolls once, after it is written.
TEST(WriteAt, TextEndingInTheLastCellScrollsOnceAfterIt) {
  ResetEngineState();
  installer.textAttr = 0x1E;
  Write(0, 23, "row23");
  // Four characters from column 76 end exactly in column 79 of the last row.
  Write(76, 24, "last");
  // One row up from 23 proves a single scroll; a second one would have put the text on row 21.
  EXPECT_EQ(RowText(22).substr(0, 5), "row23");
  EXPECT_EQ(RowText(23).substr(76), "last");
  EXPECT_EQ(AttrAt(79, 23), 0x1E);
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(textScreen.cursorX, 0);
  EXPECT_EQ(textScreen.cursorY, 24);
  Write(75, 24, "fits");  // one cell short of the end: nothing scrolls
  EXPECT_EQ(RowText(23).substr(76), "last");
  // The blank after "fits" is column 79, left by the earlier scroll.
  EXPECT_EQ(RowText(24).substr(75), "fits ");
  EXPECT_EQ(textScreen.cursorX, 79);
  EXPECT_EQ(textScreen.cursorY, 24);
}

std::string stopMessage;
const char* stopReason = nullptr;
int stopStatus = -1;  // -1: as the engine leaves it

void StopWithMessage() {
  Write(10, 10, "left over");
  installer.message.Assign(stopMessage.c_str());
  installer.stopReason = stopReason;
  if (stopStatus >= 0) installer.stopStatus = static_cast<uint8_t>(stopStatus);
  StopRun();
}

struct FatalCase {
  const char* label;
  std::string message;
  const char* reason;
  // The rows from the top, every one in ErrorAttr up to its last
  // character; the rest of the screen is blank in NormalAttr.
  std::vector<std::string> rows;
  int stopStatus;
  int exitCode;
  int cursorRow;  // where the shell goes on: under the message
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.label; }

const std::string LongText = std::string(80, 'a') + "bcd";
const char* const NoSpace = "No space left on device";

const FatalCase FatalCases[] = {
    {"short, stopped by the user",
     "Installation aborted!",
     nullptr,
     {"Installation aborted!"},
     ExitAborted,
     ExitAborted,
     2},
    {"empty, an error unless said otherwise", "", nullptr, {}, -1, ExitFailed, 2},
    // The blank at row 1, column 0 follows only a message that leaves the
    // cell free: every character of a longer one stays.
    {"longer than a row",
     LongText,
     nullptr,
     {std::string(80, 'a'), "bcd"},
     ExitFailed,
     ExitFailed,
     2},
    {"two rows exactly",
     std::string(160, 'e'),
     nullptr,
     {std::string(80, 'e'), std::string(80, 'e')},
     ExitFailed,
     ExitFailed,
     2},
    {"as long as a message gets",
     std::string(255, 'm'),
     nullptr,
     {std::string(80, 'm'), std::string(80, 'm'), std::string(80, 'm'), std::string(15, 'm')},
     ExitFailed,
     ExitFailed,
     4},
    // The system's reason on the row below the message, and the shell
    // under both.
    {"with a reason",
     "ERROR! Can't write file X",
     NoSpace,
     {"ERROR! Can't write file X", NoSpace},
     ExitFailed,
     ExitFailed,
     2},
    {"longer than a row, with a reason",
     LongText,
     NoSpace,
     {std::string(80, 'a'), "bcd", NoSpace},
     ExitFailed,
     ExitFailed,
     3},
    {"as long as a message gets, with a reason",
     std::string(255, 'm'),
     NoSpace,
     {std::string(80, 'm'), std::string(80, 'm'), std::string(80, 'm'), std::string(15, 'm'),
      NoSpace},
     ExitFailed,
     ExitFailed,
     5},
};

class FatalStopCase : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalStopCase, ClearsTheScreenShowsTheMessageInLightRedAndEndsWithTheStopStatus) {
  const FatalCase& c = GetParam();
  stopMessage = c.message;
  stopReason = c.reason;
  stopStatus = c.stopStatus;
  int code = RunEngine(StopWithMessage);
  EXPECT_EQ(code, c.exitCode);
  for (int row = 0; row < ScreenRows; ++row) {
    std::string want =
        static_cast<size_t>(row) < c.rows.size() ? c.rows[static_cast<size_t>(row)] : "";
    want.resize(ScreenColumns, ' ');
    EXPECT_EQ(RowText(row), want) << "row " << row;
    for (int col = 0; col < ScreenColumns; ++col) {
      bool text = static_cast<size_t>(row) < c.rows.size() &&
                  static_cast<size_t>(col) < c.rows[static_cast<size_t>(row)].size();
      ASSERT_EQ(AttrAt(col, row), text ? ErrorAttr : NormalAttr) << col << ", " << row;
    }
  }
  EXPECT_EQ(textScreen.cursorX, 0);
  EXPECT_EQ(textScreen.cursorY, c.cursorRow);
  EXPECT_EQ(installer.textAttr, NormalAttr);
}

INSTANTIATE_TEST_SUITE_P(Table, FatalStopCase, testing::ValuesIn(FatalCases),
                         NamedBy(&FatalCase::label));

TEST(ShowScreenImage, CopiesAtMostOneImageAndReportsTheWholeBlock) {
  ResetEngineState();
  uint8_t block[8192];
  for (int i = 0; i < 8192; ++i) block[i] = static_cast<uint8_t>(i * 7);
  uint16_t written = 0;
  ShowScreenImage(block, 8192, written);
  // The count covers the whole block although the copy stops at ScreenImageSize.
  EXPECT_EQ(written, 8192);
  for (int i = 0; i < ScreenImageSize; ++i) ASSERT_EQ(textScreen.cells[i], block[i]);

  // A short image leaves the rest of the screen as it was.
  uint8_t small[8192] = {'Q', 0x1E};
  ShowScreenImage(small, 2, written);
  EXPECT_EQ(textScreen.cells[0], 'Q');
  // The third byte of the small block is 0 while block[2] is 14, so copying more than the two
  // bytes asked for would show here.
  EXPECT_EQ(textScreen.cells[2], block[2]);
}

}  // namespace

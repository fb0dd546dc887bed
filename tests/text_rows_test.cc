// A licence's lines as rows of the pager: broken after the last blank that
// fits, a word longer than the row cut, nothing lost but the blanks at a
// break.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "text/text_rows.h"

namespace {

// Breaks sample texts into rows and compares them with the rows a reader should see. Rows feeds
// the offset that NextTextRow returns back in as the start of the next row until it reaches the
// size, and CountTextRows must then agree with the number of rows collected. The table does this
// at 10 columns; the last test does it at 80 over generated words and compares only their letters.
std::vector<std::string> Rows(const std::string& text, uint32_t width) {
  std::vector<std::string> rows;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
  uint32_t size = static_cast<uint32_t>(text.size());
  uint32_t at = 0, length = 0;
  // Tested after the first pass, so that an empty text, with size 0, still gives its one empty
  // row.
  do {
    uint32_t start = at;
    at = NextTextRow(t, size, at, width, length);
    // A row can be shorter than the step to the next one: in "0123456789 next" the first length is
    // 10, but at moves to 11, past the blank.
    rows.push_back(text.substr(start, length));
  } while (at < size);
  EXPECT_EQ(CountTextRows(t, size, width), rows.size());
  return rows;
}

struct RowCase {
  const char* label;
  std::string text;
  std::vector<std::string> rows;  // 10 columns wide
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }

class TextRows : public testing::TestWithParam<RowCase> {};

TEST_P(TextRows, AsAReaderSeesThem) { EXPECT_EQ(Rows(GetParam().text, 10), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Table, TextRows,
    testing::Values(
        RowCase{"an empty text is one empty row", "", {""}},
        RowCase{"short lines stay as they are", "one\ntwo", {"one", "two"}},
        RowCase{"empty lines stay", "a\n\n\nb", {"a", "", "", "b"}},
        RowCase{"a line of exactly the width is one row", "0123456789\nx", {"0123456789", "x"}},
        RowCase{"broken after the last blank that fits",
                "the quick brown fox",
                {"the quick", "brown fox"}},
        RowCase{
            "a blank just past the width breaks there", "0123456789 next", {"0123456789", "next"}},
        RowCase{"the blanks at a break belong to no row",
                "aaaa bbbb    cccc dd",
                {"aaaa bbbb", "cccc dd"}},
        RowCase{"a word longer than the row is cut",
                "abcdefghijklmnopqrstuvwxyz",
                {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        RowCase{"a break just before the line end leaves no empty row",
                "0123456789   \nnext",
                {"0123456789", "next"}},
        RowCase{"indentation of a line is kept, no break inside it",
                "    indented text here",
                {"    indent", "ed text", "here"}},
        RowCase{"the last blank, not the first", "a b c d e f g h", {"a b c d e", "f g h"}}),
    NamedBy(&RowCase::label));

TEST(TextRows, EveryCharacterButTheBlanksAtBreaksIsShownOnce) {
  std::string text;
  // Words of 0 to 12 letters; the empty ones put blanks and line ends next to each other.
  for (int i = 0; i < 500; ++i)
    text += std::string(static_cast<size_t>(i % 13), 'w') + (i % 7 ? " " : "\n");
  std::string shown, kept;
  for (const std::string& row : Rows(text, 80)) {
    EXPECT_LE(row.size(), 80u);
    shown += row;
  }
  for (char c : text)
    if (c != ' ' && c != '\n') kept += c;
  std::string shownKept;
  // Newlines are not filtered here, so one that slipped into a row would fail the comparison.
  for (char c : shown)
    if (c != ' ') shownKept += c;
  EXPECT_EQ(shownKept, kept);
}

}  // namespace

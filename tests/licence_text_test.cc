// A `license` file becomes the CP437 lines the installer shows: what is
// converted and how, and what is refused, with its line and column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tools/licence_text.h"

namespace {

// One row of the table. The test takes an empty `error` to mean that the conversion must succeed;
// `text` is compared only after a success, so a refused row leaves it empty.
struct LicenceCase {
  const char* label;
  std::string file;   // UTF-8
  std::string text;   // CP437; empty: refused
  std::string error;  // "LINE:COLUMN: message" (or the message alone)
};

// GoogleTest finds this by the argument's namespace and prints the label for a failing row instead
// of the struct's raw bytes.
void PrintTo(const LicenceCase& c, std::ostream* os) { *os << c.label; }

class LicenceText : public testing::TestWithParam<LicenceCase> {};

TEST_P(LicenceText, ConvertsOrSaysWhereItCannot) {
  const LicenceCase& c = GetParam();
  std::string text;
  ScreenError e;
  // Copied by iterators, not as a C string, so the row with a zero byte reaches the converter
  // whole.
  bool ok = LicenceTextFromUtf8(std::vector<uint8_t>(c.file.begin(), c.file.end()), text, e);
  EXPECT_EQ(ok, c.error.empty()) << e.message;
  if (ok) {
    EXPECT_EQ(text, c.text);
    return;
  }
  std::string where =
      e.line > 0 ? std::to_string(e.line) + ":" + std::to_string(e.column) + ": " : "";
  EXPECT_EQ(where + e.message, c.error);
}

// Tabs pad to the next multiple of 8: "a" gets 7 spaces, but "12345678" already ends on a stop and
// gets 8. The zero-byte row gives its length, 4, since the string would otherwise end at "ab".
INSTANTIATE_TEST_SUITE_P(
    Table, LicenceText,
    testing::Values(
        LicenceCase{"plain lines, the last line end dropped", "MIT\n\nPermission\n\n\n",
                    "MIT\n\nPermission", ""},
        LicenceCase{"CR LF and a lone CR end lines", "a\r\nb\rc", "a\nb\nc", ""},
        LicenceCase{"a byte order mark is skipped", "\xEF\xBB\xBFtext", "text", ""},
        LicenceCase{"tabs stop every 8 columns", "a\tb\n\tc\n12345678\td",
                    "a       b\n        c\n12345678        d", ""},
        LicenceCase{"form feeds are dropped", "page 1\n\f\npage 2", "page 1\n\npage 2", ""},
        LicenceCase{"box drawing, accents and pictures as in texts",
                    "\u2554\u2550\u2557 caf\u00e9 \u263a", "\xC9\xCD\xBB caf\x82 \x01", ""},
        LicenceCase{"a character without a CP437 form", "line one\nprice: 5 \u20ac", "",
                    "2:10: character U+20AC has no CP437 form"},
        LicenceCase{"the picture of 0x0A would end a line", "x\u25d9", "",
                    "1:2: character U+25D9 stands for 0x0A, which ends a line here"},
        LicenceCase{"a zero byte is no text", std::string("ab\0c", 4), "",
                    "1:3: a zero byte: the licence must be a text file"},
        LicenceCase{"an escape is no text", "a\x1b[1mb", "",
                    "1:2: control character 0x1B: the licence must be a text file"},
        LicenceCase{"bytes that are not UTF-8", "\nab\xff", "",
                    "2:3: not valid UTF-8: the licence must be UTF-8 text"},
        LicenceCase{"an empty file", "", "", "the licence is empty"},
        LicenceCase{"only line ends", "\n\r\n", "", "the licence is empty"}),
    NamedBy(&LicenceCase::label));

// The limit holds for the converted text. Each 'x' is one byte before and after, so the input's
// size is the converted size here, and one byte more must be refused.
TEST(LicenceText, AtMostAMebibyte) {
  std::string text;
  ScreenError e;
  std::vector<uint8_t> fits(LicenceMaxSize, 'x');
  EXPECT_TRUE(LicenceTextFromUtf8(fits, text, e)) << e.message;
  std::vector<uint8_t> over(LicenceMaxSize + 1, 'x');
  EXPECT_FALSE(LicenceTextFromUtf8(over, text, e));
  EXPECT_EQ(e.message, "the licence is 1048577 bytes long once converted; at most 1048576 fit");
}

}  // namespace

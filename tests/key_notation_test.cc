// The key notation of sim and preview written back from key codes: it reads
// well and parses to the same keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tools/key_notation.h"

namespace {

// Each row pairs key codes with their notation, and the one parameterized test takes it both ways,
// codes to text and text to codes. A row must therefore hold the exact spelling the formatter
// picks, not just one the parser accepts.
struct FormatCase {
  const char* name;
  std::vector<KeyCode> keys;
  std::string notation;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class KeyNotationFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(KeyNotationFormat, ReadsWellAndParsesBack) {
  const FormatCase& k = GetParam();
  EXPECT_EQ(FormatKeyNotation(k.keys), k.notation);
  std::vector<KeyCode> back;
  std::string error;
  // Parses the row's text, not the formatter's output, so a mismatch above leaves this half
  // unaffected; a refused parse ends the test with its error.
  ASSERT_TRUE(ParseKeyNotation(k.notation, back, error)) << error;
  EXPECT_EQ(back, k.keys);
}

// A double quote splits the quoted text and is written as a code, 0x0022. Upper-half codes become
// UTF-8: 0x82 gives the bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyNotationFormat,
    testing::Values(FormatCase{"None", {}, ""},
                    FormatCase{"NamedKeys",
                               {KeySpace, KeyEnter, KeyEsc, KeyLeft, 0x3B00},
                               "Space Enter Esc Left F1"},
                    FormatCase{"TextAsOneWord", {'/', 't', 'm', 'p', KeyEnter}, "\"/tmp\" Enter"},
                    FormatCase{"BlanksInsideAText", {'a', ' ', 'b', ' '}, "\"a b \""},
                    FormatCase{"AQuoteOnItsOwn", {'a', '"', 'b'}, "\"a\" 0x0022 \"b\""},
                    FormatCase{"ControlKeys", {3, 26}, "Ctrl-C Ctrl-Z"},
                    FormatCase{"TheUpperHalf", {0x82, 0xC9}, "\"\xC3\xA9\xE2\x95\x94\""},
                    FormatCase{"RawCodes", {0x1234, 127}, "0x1234 0x007F"}),
    NamedBy(&FormatCase::name));

}  // namespace

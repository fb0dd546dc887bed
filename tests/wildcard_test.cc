// The probe's wildcard rule on CP437 names: what a user who types DOS
// patterns expects of long Linux names.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "tests/support/table_rows.h"
#include "text/dos_wildcard.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

bool Matches(const std::string& pattern, const std::string& name) {
  return DosNameMatches(
      reinterpret_cast<const uint8_t*>(pattern.data()), static_cast<int>(pattern.size()),
      reinterpret_cast<const uint8_t*>(name.data()), static_cast<int>(name.size()));
}

int Lead(const std::string& pattern) {
  return DosPatternLead(reinterpret_cast<const uint8_t*>(pattern.data()),
                        static_cast<int>(pattern.size()));
}

// A row is named by what it spells out: "star" for '*', "any" for '?',
// "dot" for '.', the hex of any other byte but a letter or a digit.
std::string Spelled(const char* text) {
  std::string out = *text ? "" : "nothing";
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    char hex[8];
    std::snprintf(hex, sizeof hex, "_x%02X_", c);
    if (c < 0x80 && std::isalnum(c))
      out += *p;
    else if (c == '*')
      out += "_star_";
    else if (c == '?')
      out += "_any_";
    else if (c == '.')
      out += "_dot_";
    else
      out += hex;
  }
  return out;
}

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.pattern)) << " on "
      << testing::PrintToString(std::string(c.name));
}

const MatchCase MatchCases[] = {
    // Plain names, ASCII case ignored.
    {"MAIN.EXE", "MAIN.EXE", true},
    {"MAIN.EXE", "main.exe", true},
    {"main.Exe", "MAIN.EXE", true},
    {"MAIN.EXE", "MAIN.EX", false},
    {"MAIN.EXE", "MAIN.EXEC", false},
    {"MAIN.EXE", "XMAIN.EXE", false},
    {"MAIN", "MAIN.EXE", false},
    // '*' is any run, dots included, or nothing.
    {"*.EXE", "SETUP.EXE", true},
    {"*.EXE", "archive.tar.exe", true},
    {"*.EXE", "SETUP.EXE.BAK", false},
    {"*.EXE", "EXE", false},
    {"M*N.EXE", "MAIN.EXE", true},
    {"M*N.EXE", "MN.EXE", true},
    {"*A*B*", "xxAyyBzz", true},
    {"*A*B*", "xxByyAzz", false},
    {"*", "x", true},
    {"*", "any.thing.at.all", true},
    {"**", "x", true},
    // '?' is exactly one character, a dot too (not DOS's "up to one").
    {"?", "a", true},
    {"?", "ab", false},
    {"MAIN?.EXE", "MAIN1.EXE", true},
    {"MAIN?.EXE", "MAIN.EXE", false},
    {"MAIN?EXE", "MAIN.EXE", true},
    // A trailing ".*" may also match nothing: "*.*" is every name.
    {"*.*", "README", true},
    {"*.*", "a.b.c", true},
    {"*.*", "x", true},
    {"README.*", "README", true},
    {"README.*", "README.TXT", true},
    {"README.*", "READMEX", false},
    {"*.", "README", false},
    {"*.", "README.", true},
    // Hidden names only for patterns that ask for them.
    {"*", ".profile", false},
    {"*.*", ".profile", false},
    {"*.EXE", ".X.EXE", false},
    {"?PROFILE", ".PROFILE", false},
    {".*", ".profile", true},
    {".PROFILE", ".profile", true},
    // No other special characters.
    {"[ab]", "a", false},
    {"[ab]", "[AB]", true},
    {"\\*", "\\X", true},
    // CP437 letters match only themselves: 0x81 is u-umlaut, 0x9A its capital.
    {"GR\x81SSE", "GR\x81SSE", true},
    {"GR\x9ASSE", "GR\x81SSE", false},
    {"GR?SSE", "GR\x81SSE", true},
    // Nothing matches an empty pattern, no pattern an empty name.
    {"", "x", false},
    {"*", "", false},
    // Many stars and no match stay quick.
    {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
};

class WildcardCase : public testing::TestWithParam<MatchCase> {};

TEST_P(WildcardCase, Table) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(Matches(c.pattern, c.name), c.matches)
      << "pattern " << c.pattern << ", name " << c.name;
  // A probe passes over the names that do not begin with the pattern's lead.
  int lead = Lead(c.pattern);
  if (c.matches && lead >= 0) {
    EXPECT_EQ(std::toupper(static_cast<unsigned char>(c.name[0])), lead)
        << "pattern " << c.pattern << ", name " << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WildcardCase, testing::ValuesIn(MatchCases),
                         [](const testing::TestParamInfo<MatchCase>& row) {
                           return RowName(Spelled(row.param.pattern) + " on " +
                                          Spelled(row.param.name));
                         });

TEST(Wildcard, TheLeadIsALiteralFirstCharacterInASCII) {
  EXPECT_EQ(Lead("main.exe"), 'M');
  EXPECT_EQ(Lead(".*"), '.');
  EXPECT_EQ(Lead("[ab]"), '[');
  EXPECT_EQ(Lead("*.EXE"), -1);
  EXPECT_EQ(Lead("?AIN"), -1);
  EXPECT_EQ(Lead("\x81"
                 "BER"),
            -1);  // a CP437 letter: the OS name begins with its UTF-8 form
  EXPECT_EQ(Lead(""), -1);
}

}  // namespace

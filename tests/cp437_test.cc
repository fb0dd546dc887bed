// Code page 437 at the edge: glyphs against glibc's own table, and the
// name and path mappings.

#include "text/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "tests/support/table_rows.h"

namespace {

// Checks the code page 437 glyph table and conversions against glibc's iconv, against literal
// strings and by a round trip from code to glyph and back. Small wrappers turn the functions that
// fill buffers into calls that return a std::string, with a bracketed text such as "<refused>" for
// failure, so that an expectation compares one value. The UTF-8 decoder runs through a table of
// cases instead.
std::string Utf8(char32_t c) {
  char out[4];
  return std::string(out, static_cast<size_t>(EncodeUtf8(c, out)));
}

std::string IconvCp437(uint8_t code) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP437 in iconv>";
  char in[1] = {static_cast<char>(code)};
  char out[8];
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<iconv failed>";
  // iconv lowers outLeft by the bytes it wrote: é leaves 6 of 8, so the string is 2 bytes long.
  return std::string(out, sizeof out - outLeft);
}

TEST(Cp437Glyphs, UpperHalfMatchesGlibc) {
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not end.
  for (int code = 0x80; code <= 0xFF; ++code)
    EXPECT_EQ(Utf8(Cp437Glyphs[code]), IconvCp437(static_cast<uint8_t>(code))) << std::hex << code;
}

TEST(Cp437Glyphs, ControlCodesShowTheirPictures) {
  const std::string pictures =
      "☺☻♥♦♣♠•◘○◙♂♀♪♫☼"    // 0x01-0x0F
      "►◄↕‼¶§▬↨↑↓→←∟↔▲▼";  // 0x10-0x1F
  std::string ours;
  for (int code = 0x01; code <= 0x1F; ++code) ours += Utf8(Cp437Glyphs[code]);
  EXPECT_EQ(ours, pictures);
  EXPECT_EQ(Utf8(Cp437Glyphs[0x7F]), "⌂");
  EXPECT_EQ(Utf8(Cp437Glyphs[0x00]), " ");
  for (int code = 0x20; code < 0x7F; ++code)
    EXPECT_EQ(Cp437Glyphs[code], static_cast<char32_t>(code));
}

TEST(Cp437FromUnicode, EveryGlyphLeadsBackToItsCode) {
  // Starts at 1: codes 0x00 and 0x20 both show a blank, and a blank can lead back to only one of
  // them.
  for (int code = 1; code <= 0xFF; ++code)
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyphs[code], true), code) << std::hex << code;
}

TEST(Cp437FromUnicode, PicturesCountOnlyForKeys) {
  EXPECT_EQ(Cp437FromUnicode(U'☺', true), 0x01);
  EXPECT_EQ(Cp437FromUnicode(U'☺', false), -1);
  EXPECT_EQ(Cp437FromUnicode(U'⌂', false), -1);
  EXPECT_EQ(Cp437FromUnicode(U'é', false), 0x82);
  EXPECT_EQ(Cp437FromUnicode(U'A', false), 'A');
  EXPECT_EQ(Cp437FromUnicode(U'€', true), -1);
  EXPECT_EQ(Cp437FromUnicode(0x1F600, true), -1);
}

struct Utf8Case {
  const char* label;
  std::string bytes;
  // The bytes used when positive, -1 when the input ends too early, 0 when it is invalid; `c`
  // counts only for a positive result.
  int result;
  char32_t c;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

// A lone C3 may still become a character and gives -1; C3 followed by "(" cannot and gives 0.
// Empty input counts as incomplete.
const Utf8Case Utf8Cases[] = {
    {"one byte", "A", 1, U'A'},
    {"two bytes", "\xc3\xa9", 2, U'é'},
    {"three bytes", "\xe2\x96\x91", 3, U'░'},
    {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
    {"two bytes cut", "\xc3", -1, 0},
    {"three bytes cut", "\xe2\x96", -1, 0},
    {"nothing", "", -1, 0},
    {"a continuation byte first", "\x80", 0, 0},
    {"overlong in two bytes", "\xc0\xaf", 0, 0},
    {"overlong in three bytes", "\xe0\x80\xaf", 0, 0},
    {"surrogate", "\xed\xa0\x80", 0, 0},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
    {"no continuation byte", "\xc3(", 0, 0},
    {"byte ff", "\xff", 0, 0},
};

class DecodeUtf8Case : public testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8Case, TellsCompleteIncompleteAndInvalid) {
  const Utf8Case& c = GetParam();
  char32_t got = 0;
  int r = DecodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), got);
  EXPECT_EQ(r, c.result) << testing::PrintToString(c.bytes);
  if (r > 0) {
    EXPECT_EQ(got, c.c) << testing::PrintToString(c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeUtf8Case, testing::ValuesIn(Utf8Cases),
                         NamedBy(&Utf8Case::label));

// `cap` is the whole buffer, terminator included: "abc" needs 4.
std::string ToOs(const std::string& cp437, size_t cap = 300) {
  std::string out(cap, '\0');
  if (!Cp437PathToOs(reinterpret_cast<const uint8_t*>(cp437.data()), static_cast<int>(cp437.size()),
                     out.data(), cap))
    return "<refused>";
  // If the path filled the buffer without a NUL, find would return npos and resize would throw.
  out.resize(out.find('\0'));  // the path ends at its NUL
  return out;
}

TEST(Cp437PathToOs, AsciiStaysAndTheUpperHalfBecomesUtf8) {
  EXPECT_EQ(ToOs("/opt/game/SETUP.EXE"), "/opt/game/SETUP.EXE");
  EXPECT_EQ(ToOs(""), "");
  EXPECT_EQ(ToOs("caf\x82"), "café");
  EXPECT_EQ(ToOs("\xb0\xe1"), "░ß");
  EXPECT_EQ(ToOs("abc", 4), "abc");
  EXPECT_EQ(ToOs("abc", 3), "<refused>") << "no room for the terminator";
  EXPECT_EQ(ToOs("\x82", 2), "<refused>") << "no room for both bytes of é";
}

// `cap` counts characters without a terminator, unlike in ToOs: "abc" fits in 3. It must not
// exceed the 300 bytes of `out`.
std::string FromOs(const std::string& name, int cap = 67) {
  uint8_t out[300];
  int length = -1;
  if (!OsNameToCp437(name.data(), name.size(), out, cap, length)) return "<refused>";
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length));
}

TEST(OsNameToCp437, TakesOnlyNamesWithACp437Form) {
  EXPECT_EQ(FromOs("setup.exe"), "setup.exe");
  EXPECT_EQ(FromOs(""), "");
  EXPECT_EQ(FromOs("café"), "caf\x82");
  EXPECT_EQ(FromOs("Ärger"), "\x8erger");
  EXPECT_EQ(FromOs("€uro"), "<refused>");
  EXPECT_EQ(FromOs("日本"), "<refused>");
  EXPECT_EQ(FromOs("☺"), "<refused>") << "a picture is no character of a name";
  EXPECT_EQ(FromOs("bad\xff"), "<refused>");
  EXPECT_EQ(FromOs("cut\xc3"), "<refused>");
  EXPECT_EQ(FromOs("\xc0\xaf"), "<refused>");
  EXPECT_EQ(FromOs("abc", 3), "abc");
  EXPECT_EQ(FromOs("abcd", 3), "<refused>");
  EXPECT_EQ(FromOs("ééé", 3), "\x82\x82\x82") << "the limit counts characters, not bytes";
}

TEST(OsTextToCp437Lenient, MarksWhatHasNoForm) {
  uint8_t out[16];
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The three bytes of € become a single "?".
  int n = OsTextToCp437Lenient(
      "a€é\xff"
      "b",
      out, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "a?\x82?b");
  // Text beyond the limit is cut here, where OsNameToCp437 refuses it.
  n = OsTextToCp437Lenient("abcdef", out, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "abc");
}

}  // namespace

// Console fonts: both PSF versions, plain and gzip'd, their Unicode tables,
// and every way a file can fail to be one.

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "text/cp437.h"
#include "tools/console_font.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A PSF 1 font of 256 glyphs, 8 x `height`; glyph g's rows are all g. Its
// table gives glyph 1 'A' and U+263A, glyph 2 'B' and then the sequence
// C + U+0301, which must not count as a C.
Bytes Psf1(int height, bool table) {
  Bytes f = {0x36, 0x04, static_cast<uint8_t>(table ? 2 : 0), static_cast<uint8_t>(height)};
  for (int g = 0; g < 256; ++g)
    f.insert(f.end(), static_cast<size_t>(height), static_cast<uint8_t>(g));
  if (!table) return f;
  auto word = [&](unsigned v) { f.push_back(v & 0xFF), f.push_back(v >> 8); };
  for (int g = 0; g < 256; ++g) {
    if (g == 1) word('A'), word(0x263A);
    if (g == 2) word('B'), word(0xFFFE), word('C'), word(0x0301);
    word(0xFFFF);
  }
  return f;
}

void Le32(Bytes& f, uint32_t v) {
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF 2 font of 3 glyphs of 12 x 2 pixels; glyph 2 shows U+2592 (UTF-8).
Bytes Psf2(uint32_t flags) {
  Bytes f;
  Le32(f, 0x864AB572u), Le32(f, 0), Le32(f, 32), Le32(f, flags), Le32(f, 3), Le32(f, 4), Le32(f, 2),
      Le32(f, 12);
  for (int g = 0; g < 3; ++g) f.insert(f.end(), {0x80, 0x10, 0x00, 0x00});
  f.push_back(0xFF);
  f.push_back('x'), f.push_back(0xFF);
  f.insert(f.end(), {0xE2, 0x96, 0x92, 0xFF});
  return f;
}

Bytes Gzip(const Bytes& plain, const std::string& path) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, plain.data(), static_cast<unsigned>(plain.size()));
  gzclose(f);
  return ReadBytes(path);
}

TEST(ConsoleFont, ReadsPsf1WithItsTable) {
  TempDir dir;
  WriteBytes(dir / "f.psf", Psf1(16, true));
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(dir / "f.psf", font, error)) << error;
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.glyphCount, 256);
  EXPECT_EQ(font.GlyphFor('A'), 1);
  EXPECT_EQ(font.GlyphFor(0x263A), 1);
  EXPECT_EQ(font.GlyphFor('B'), 2);
  EXPECT_EQ(font.GlyphFor('C'), -1);  // only inside a sequence
  EXPECT_EQ(font.GlyphFor('Z'), -1);
  // Glyph 0x81 has every row 1000 0001.
  EXPECT_TRUE(font.Pixel(0x81, 0, 5));
  EXPECT_FALSE(font.Pixel(0x81, 1, 5));
  EXPECT_TRUE(font.Pixel(0x81, 7, 15));
}

TEST(ConsoleFont, ReadsGzippedPsf2) {
  TempDir dir;
  Gzip(Psf2(1), dir / "f.psfu.gz");
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(dir / "f.psfu.gz", font, error)) << error;
  EXPECT_EQ(font.width, 12);
  EXPECT_EQ(font.height, 2);
  EXPECT_EQ(font.bytesPerRow, 2);
  EXPECT_EQ(font.GlyphFor('x'), 1);
  EXPECT_EQ(font.GlyphFor(0x2592), 2);
  EXPECT_TRUE(font.Pixel(2, 0, 0));
  EXPECT_TRUE(font.Pixel(2, 11, 0));
  EXPECT_FALSE(font.Pixel(2, 10, 0));
  EXPECT_FALSE(font.Pixel(2, 0, 1));
}

// The font the preview draws with has a glyph for every code page 437
// character, and each is the glyph of that code.
TEST(ConsoleFont, DefaultFontCoversCodePage437) {
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(LoadConsoleFont(DefaultConsoleFont, font, error))
      << error << " (scripts/install-deps.sh installs console-data)";
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  for (int code = 1; code < 256; ++code) EXPECT_EQ(font.GlyphFor(Cp437Glyphs[code]), code) << code;
}

struct BadFont {
  const char* name;
  Bytes bytes;
  std::string error;
};

void PrintTo(const BadFont& c, std::ostream* os) { *os << c.name; }

class ConsoleFontRefuses : public testing::TestWithParam<BadFont> {};

TEST_P(ConsoleFontRefuses, WithTheReason) {
  TempDir dir;
  WriteBytes(dir / "f", GetParam().bytes);
  ConsoleFont font;
  std::string error;
  EXPECT_FALSE(LoadConsoleFont(dir / "f", font, error));
  EXPECT_EQ(error, GetParam().error);
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

Bytes Patched(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFontRefuses,
    testing::Values(
        BadFont{"Empty", {}, "not a console font (no PSF magic)"},
        BadFont{"Text", {'w', 'a', 'i', 't', '\n'}, "not a console font (no PSF magic)"},
        BadFont{"Psf1WithoutTable", Psf1(16, false), "the font has no Unicode table"},
        BadFont{"Psf2WithoutTable", Psf2(0), "the font has no Unicode table"},
        BadFont{"Psf1CutInItsGlyphs", Cut(Psf1(16, true), 1000),
                "not a console font (it ends inside its glyphs)"},
        BadFont{"Psf2CutInItsGlyphs", Cut(Psf2(1), 40),
                "not a console font (it ends inside its glyphs)"},
        BadFont{"Psf2GlyphSizeWrong", Patched(Psf2(1), 20, 5),
                "not a console font (a PSF 2 header that makes no sense)"},
        BadFont{"Psf1HeightZero", Patched(Psf1(16, true), 3, 0),
                "not a console font (glyphs of no height)"},
        BadFont{
            "BrokenGzip", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF}, "damaged gzip data"}),
    NamedBy(&BadFont::name));

}  // namespace

// `zendrak preview`: one picture for each wait and one at the end, drawn
// with the console font's own bitmaps in the PC colours, and a page that
// lists them with the keys before each.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/console_font.h"
#include "tools/screen_picture.h"

namespace {

// Three screens: a wait on the blue screen, a wait after a red line, and
// the stop that Esc makes.
const char Script[] =
    "screen \"blue.txt\" attr=0x1F\n"     // 0
    "text 10 5 0x9E \"X\xE2\x95\xAC\"\n"  // 1: blink bit, a box glyph
    "text 3 20 0x07 \"\"\n"               // 2: the cursor
    "wait\n"                              // 3
    "text 0 24 0x4F \"second\"\n"         // 4
    "wait\n";                             // 5

struct Preview {
  TempDir dir;
  CommandResult result;
  std::string Out(const std::string& name) const { return dir / ("out/" + name); }
};

void Make(Preview& p, const std::vector<std::string>& extra, const char* script = Script) {
  WriteText(p.dir / "blue.txt", "AB\n");
  WriteText(p.dir / "t.zds", script);
  // The built installer's temporary file goes to a TMPDIR of our own.
  mkdir((p.dir / "tmp").c_str(), 0700);
  std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + p.dir / "tmp", BinPath("zendrak"),
                                   "preview",      p.dir / "t.zds",           "-o",
                                   p.dir / "out"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  p.result = RunCommand(argv, p.dir.path);
}

// The raw 8 x 16 bitmap of a code, read from the font file itself: in the
// default font glyph N is CP437 code N, so no Unicode table is involved.
std::vector<uint8_t> RawGlyph(int code) {
  gzFile f = gzopen(DefaultConsoleFont, "rb");
  std::vector<uint8_t> all(4 + 256 * 16);
  int n = f ? gzread(f, all.data(), static_cast<unsigned>(all.size())) : 0;
  if (f) gzclose(f);
  EXPECT_EQ(n, static_cast<int>(all.size()));
  EXPECT_EQ(all[0], 0x36);  // PSF 1
  return std::vector<uint8_t>(all.begin() + 4 + code * 16, all.begin() + 4 + code * 16 + 16);
}

bool Is(const uint8_t* rgb, int pc) {
  return rgb[0] == PcPalette[pc][0] && rgb[1] == PcPalette[pc][1] && rgb[2] == PcPalette[pc][2];
}

// Every pixel of cell (col, row) is the glyph's bit in fg, else bg.
void ExpectCell(const RgbImage& image, int col, int row, int code, int fg, int bg) {
  std::vector<uint8_t> glyph = RawGlyph(code);
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      bool on = (glyph[static_cast<size_t>(y)] >> (7 - x)) & 1;
      if (!Is(image.At(col * 8 + x, row * 16 + y), on ? fg : bg)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "cell " << col << "," << row << " code " << code;
}

TEST(ToolPreview, OnePictureForEachWaitAndTheEnd) {
  Preview p;
  Make(p, {"--keys", "Space Esc"});
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  const std::string out = p.dir / "out/";
  // The stop's status is the installer's own, as sim gives it.
  CommandResult built =
      RunCommand({BinPath("zendrak"), "build", p.dir / "t.zds", "-o", p.dir / "inst"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  std::string aborted = std::to_string(
      RunCommand({BinPath("zendrak"), "sim", p.dir / "inst", "--keys", "Space Esc"}).exitCode);
  EXPECT_EQ(p.result.out, out + "screen-01.png  record 3 (WaitKey) waits for a key\n" + out +
                              "screen-02.png  record 5 (WaitKey) waits for a key; after Space\n" +
                              out + "screen-03.png  record 5 (WaitKey) ends the run (exit status " +
                              aborted + "); after Space Esc\n" + out +
                              "index.html: 3 screens; the installer ended with exit status " +
                              aborted + "\n");
  for (const char* name : {"screen-01.png", "screen-02.png", "screen-03.png"}) {
    RgbImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(p.Out(name), image, error)) << name << ": " << error;
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 400);
  }
  // The stop: the message in light red on a cleared screen.
  RgbImage stop;
  std::string error;
  ASSERT_TRUE(ReadPng(p.Out("screen-03.png"), stop, error)) << error;
  ExpectCell(stop, 0, 0, 'I', 12, 0);
  // The script was built in a temporary file that is gone again.
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "ls -A " + p.dir / "tmp"}).out, "");
}

TEST(ToolPreview, CellsAreTheFontsBitmapsInThePcColours) {
  Preview p;
  Make(p, {"--keys", "Space Esc"});
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  RgbImage first, second;
  std::string error;
  ASSERT_TRUE(ReadPng(p.Out("screen-01.png"), first, error)) << error;
  ASSERT_TRUE(ReadPng(p.Out("screen-02.png"), second, error)) << error;
  ExpectCell(first, 0, 0, 'A', 15, 1);
  ExpectCell(first, 1, 0, 'B', 15, 1);
  ExpectCell(first, 40, 12, ' ', 15, 1);
  // 0x9E: bit 7 is blink, shown as yellow on blue without blinking.
  ExpectCell(first, 10, 5, 'X', 14, 1);
  ExpectCell(first, 11, 5, 0xCE, 14, 1);
  ExpectCell(second, 0, 24, 's', 15, 4);
  ExpectCell(second, 5, 24, 'd', 15, 4);

  // The cursor at column 3, row 20: the two lowest lines of the cell in
  // its foreground colour.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_TRUE(Is(first.At(3 * 8 + x, 20 * 16 + y), y >= 14 ? 15 : 1)) << x << "," << y;
}

TEST(ToolPreview, PageListsThePicturesWithTheirKeys) {
  Preview p;
  Make(p, {"--keys", "Space", "--keys", "\"<&\""});
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  std::string html;
  for (uint8_t c : ReadBytes(p.Out("index.html"))) html += static_cast<char>(c);
  size_t one = html.find("<img src=\"screen-01.png\" width=\"640\" height=\"400\"");
  size_t two = html.find("<img src=\"screen-02.png\"");
  size_t three = html.find("<img src=\"screen-03.png\"");
  ASSERT_NE(one, std::string::npos) << html;
  ASSERT_NE(two, std::string::npos) << html;
  ASSERT_NE(three, std::string::npos) << html;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_NE(html.find("1. record 3 (WaitKey) waits for a key; no keys yet</figcaption>"),
            std::string::npos);
  EXPECT_NE(
      html.find("2. record 5 (WaitKey) waits for a key; after <code>Space</code></figcaption>"),
      std::string::npos);
  // '<' at the second wait goes on; the end comes after the last record.
  EXPECT_NE(
      html.find("3. the end of the run (exit status 0); after <code>Space &quot;&lt;&quot;</code>"),
      std::string::npos)
      << html;
  EXPECT_NE(html.find("3 screens; the installer ended with exit status 0"), std::string::npos);
}

TEST(ToolPreview, KeysRunningOutEndsWithThatWait) {
  Preview p;
  Make(p, {});
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  EXPECT_EQ(p.result.out,
            p.Out("screen-01.png") + "  record 3 (WaitKey) waits for a key\n" +
                p.Out("index.html") +
                ": 1 screens; the installer then waits for a key that --keys does not give\n");
  EXPECT_FALSE(FileExists(p.Out("screen-02.png")));
}

TEST(ToolPreview, AnInstallerGivesTheSamePictures) {
  Preview p;
  Make(p, {"--keys", "Space Esc"});
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  CommandResult built =
      RunCommand({BinPath("zendrak"), "build", p.dir / "t.zds", "-o", p.dir / "inst"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  CommandResult r = RunCommand({BinPath("zendrak"), "preview", p.dir / "inst", "-o",
                                p.dir / "again", "--keys", "Space Esc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"screen-01.png", "screen-02.png", "screen-03.png"}) {
    RgbImage a, b;
    std::string error;
    ASSERT_TRUE(ReadPng(p.Out(name), a, error)) << error;
    ASSERT_TRUE(ReadPng(p.dir / "again/" + name, b, error)) << error;
    EXPECT_EQ(a.rgb, b.rgb) << name;
  }
}

// The path editor waits for each key typed into it: one editing gives one
// picture, of the field as it stood when the editor ended or the keys ran
// out; --every-key gives one per key, as each wait does elsewhere.
const char AskScript[] =
    "text 0 0 0x07 \"Where?\"\n"  // 0
    "ask 2 1 0x07\n"              // 1
    "wait\n";                     // 2

struct EditorPicture {
  std::string caption;  // as listed, behind the picture's path
  const char* field;    // what the field shows in front of the cursor; null: not the editor
};

struct EditorCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<EditorPicture> pictures;
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class ToolPreviewEditor : public testing::TestWithParam<EditorCase> {};

TEST_P(ToolPreviewEditor, DrawsTheFieldOncePerEditingUnlessEveryKey) {
  const EditorCase& k = GetParam();
  Preview p;
  Make(p, k.args, AskScript);
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  std::string listed;
  for (size_t i = 0; i < k.pictures.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "screen-%02zu.png", i + 1);
    listed += p.Out(name) + "  " + k.pictures[i].caption + "\n";
    const char* field = k.pictures[i].field;
    if (!field) continue;
    RgbImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(p.Out(name), image, error)) << name << ": " << error;
    ExpectCell(image, 0, 0, 'W', 7, 0);
    for (int col = 0; field[col] != '\0'; ++col) ExpectCell(image, 2 + col, 1, field[col], 7, 0);
  }
  EXPECT_EQ(p.result.out.substr(0, p.result.out.rfind(p.Out("index.html"))), listed);
  char more[32];
  std::snprintf(more, sizeof more, "screen-%02zu.png", k.pictures.size() + 1);
  EXPECT_FALSE(FileExists(p.Out(more)));
}

const char Typing[] = "record 1 (AskDir) waits for a key";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolPreviewEditor,
    testing::Values(
        EditorCase{
            "OneEditing",
            {"--keys", "\"ab\" Backspace \"cd\" Enter Space"},
            {{std::string(Typing) + "; after \"ab\" Backspace \"cd\"", "acd"},
             {"record 2 (WaitKey) waits for a key; after \"ab\" Backspace \"cd\" Enter", nullptr},
             {"the end of the run (exit status 0); after \"ab\" Backspace \"cd\" Enter "
              "Space",
              nullptr}}},
        EditorCase{"KeysRunOutInTheEditor",
                   {"--keys", "\"abc\""},
                   {{std::string(Typing) + "; after \"abc\"", "abc"}}},
        EditorCase{"EscEndsTheEditing",
                   {"--keys", "\"x\" Esc"},
                   {{std::string(Typing) + "; after \"x\"", "x"},
                    {"record 1 (AskDir) ends the run (exit status 2); after \"x\" Esc", nullptr}}},
        EditorCase{"EveryKey",
                   {"--every-key", "--keys", "\"ab\" Enter Space"},
                   {{Typing, ""},
                    {std::string(Typing) + "; after \"a\"", "a"},
                    {std::string(Typing) + "; after \"ab\"", "ab"},
                    {"record 2 (WaitKey) waits for a key; after \"ab\" Enter", nullptr},
                    {"the end of the run (exit status 0); after \"ab\" Enter Space", nullptr}}},
        EditorCase{"EveryKeyRunningOut",
                   {"--keys", "\"ab\"", "--every-key"},
                   {{Typing, ""},
                    {std::string(Typing) + "; after \"a\"", "a"},
                    {std::string(Typing) + "; after \"ab\"", "ab"}}}),
    NamedBy(&EditorCase::name));

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after "preview"; @ is the temp dir
  int exitCode;
  std::string err;  // the first line of standard error; @ is the temp dir
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ToolPreviewRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(ToolPreviewRefuses, WithAMessage) {
  const RefusalCase& k = GetParam();
  TempDir dir;
  WriteText(dir / "t.zds", "wait\n");
  WriteText(dir / "bad.zds", "Wait\n");
  std::vector<std::string> argv = {BinPath("zendrak"), "preview"};
  for (const std::string& a : k.args) argv.push_back(Fill(a, dir.path));
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, k.exitCode) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), Fill(k.err, dir.path));
  EXPECT_FALSE(FileExists(dir / "out/index.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolPreviewRefuses,
    testing::Values(
        RefusalCase{"NoOutput", {"@/t.zds"}, 2, "zendrak preview: no output given (-o DIR)"},
        RefusalCase{"BadKeys",
                    {"@/t.zds", "-o", "@/out", "--keys", "Bogus"},
                    2,
                    "zendrak preview: keys: unknown key Bogus"},
        RefusalCase{"AProgram",
                    {"/bin/ls", "-o", "@/out"},
                    1,
                    "/bin/ls: not a Zendrak installer, nor a script"},
        RefusalCase{"AScriptError",
                    {"@/bad.zds", "-o", "@/out"},
                    1,
                    "@/bad.zds:1:1: unknown statement \"Wait\"; did you mean \"wait\"?"},
        RefusalCase{"NoFont",
                    {"@/t.zds", "-o", "@/out", "--font", "@/none.psf"},
                    1,
                    "@/none.psf: cannot use the console font: No such file or directory"},
        RefusalCase{"NotAFont",
                    {"@/t.zds", "-o", "@/out", "--font", "@/t.zds"},
                    1,
                    "@/t.zds: cannot use the console font: not a console font (no PSF magic)"},
        RefusalCase{"NoCwd",
                    {"@/t.zds", "-o", "@/out", "--cwd", "@/none"},
                    2,
                    "zendrak preview: cannot enter @/none"},
        // Judged by the run's setup, in the child, still under preview's name.
        RefusalCase{"TooManyKeys",
                    {"@/t.zds", "-o", "@/out", "--keys", "\"" + std::string(5000, 'a') + "\""},
                    2,
                    "zendrak preview: too many keys"}),
    NamedBy(&RefusalCase::name));

}  // namespace

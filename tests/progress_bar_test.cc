// The progress bar's cells as the bytes are written: 0 %, midway and 100 %
// exactly, and what is drawn only when the percentage or a cell changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/text_console.h"
#include "engine/progress_bar.h"
#include "tests/support/in_process.h"
#include "tests/support/sim_run.h"
#include "tests/support/tool_runner.h"

namespace {

// The bar's cells and its percentage as the screen holds them: '#' for the
// full block 0xDB, '.' for the light shade 0xB0, the rest as it stands.
std::string Bar(int x, int y, int cells) {
  std::string s;
  for (int c = x; c < x + cells; ++c) {
    uint8_t ch = textScreen.cells[CellOffset(c, y)];
    s += ch == 0xDB ? '#' : ch == 0xB0 ? '.' : static_cast<char>(ch);
  }
  return s;
}

TEST(ProgressBar, CellsAtZeroMidwayAndFull) {
  ResetEngineState();
  textScreen.cursorX = 3;
  textScreen.cursorY = 4;
  StartProgressBar(10, 20, 0x1E, 11, 1000);
  EXPECT_EQ(Bar(10, 20, 16), "...........   0%");
  for (int c = 10; c < 26; ++c) EXPECT_EQ(textScreen.cells[CellOffset(c, 20) + 1], 0x1E) << c;
  EXPECT_EQ(textScreen.cells[CellOffset(26, 20) + 1], 0) << "5 cells beside the bar, no more";
  EXPECT_EQ(textScreen.cursorX, 3) << "the bar leaves the cursor where it is";
  EXPECT_EQ(textScreen.cursorY, 4);
  CountProgress(499);
  EXPECT_EQ(Bar(10, 20, 16), "#####......  49%");
  CountProgress(1);
  EXPECT_EQ(Bar(10, 20, 16), "#####......  50%") << "midway: floor(11 / 2) cells";
  CountProgress(499);
  EXPECT_EQ(Bar(10, 20, 16), "##########.  99%") << "one byte short is not 100 %";
  CountProgress(1);
  EXPECT_EQ(Bar(10, 20, 16), "########### 100%");
  CountProgress(1000);  // a run back over its files: no more than full
  EXPECT_EQ(Bar(10, 20, 16), "########### 100%");
}

TEST(ProgressBar, NothingToWriteIsFullAtOnce) {
  ResetEngineState();
  StartProgressBar(0, 0, 0x07, 4, 0);
  EXPECT_EQ(Bar(0, 0, 9), "#### 100%");
}

// Each block is counted by one comparison: the next count at which the
// percentage or a cell changes.
TEST(ProgressBar, DrawsOnlyWhereThePercentageOrACellChanges) {
  ResetEngineState();
  StartProgressBar(0, 0, 0x07, 40, 1000000);
  EXPECT_EQ(progressCount.next, 10000u) << "1 % comes before the first of 40 cells";
  CountProgress(9999);
  EXPECT_EQ(Bar(0, 0, 45), std::string(40, '.') + "   0%");
  CountProgress(1);
  EXPECT_EQ(progressCount.next, 20000u);
  EXPECT_EQ(Bar(0, 0, 45), std::string(40, '.') + "   1%");
  CountProgress(15000);  // 2.5 %: the first cell
  EXPECT_EQ(progressCount.next, 30000u);
  EXPECT_EQ(Bar(0, 0, 45), "#" + std::string(39, '.') + "   2%");
  // Sizes beyond what a product of 64 bits could hold.
  StartProgressBar(0, 1, 0x07, 75, UINT64_MAX - 1);
  CountProgress((UINT64_MAX - 1) / 2);
  EXPECT_EQ(Bar(0, 1, 80), std::string(37, '#') + std::string(38, '.') + "  50%");
}

// Built from a script and run headless: a bar counts every file from its
// point on, a kept file-if-missing as written; a later bar takes the place
// of an earlier one with the files still to come, and the earlier one stays
// as it was.
TEST(ProgressBar, CountsTheFilesFromItsPointAndAKeptOneAsWritten) {
  TempDir dir;
  WriteText(dir / "a", std::string(3000, 'a'));
  WriteText(dir / "b", std::string(1000, 'b'));
  WriteText(dir / "t.zds",
            "progress 0 10 0x07 10\nfile-if-missing \"a\" \"A\"\nwait\nfile \"b\" \"B\"\n"
            "progress 0 12 0x07 10\nwait\nfile \"b\" \"C\"\nwait\n");
  std::string installer = dir / "t.installer";
  CommandResult build = RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o", installer});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  std::string target = dir / "target";
  std::filesystem::create_directories(target);
  WriteText(target + "/A", "mine");
  auto run = [&](const std::string& keys) {
    return RunSim(installer, {"--root", dir / "root", "--cwd", target, "--keys", keys});
  };
  // The bar's row as printed: full and light cells, then the percentage.
  auto bar = [](int full, const char* percent) {
    std::string s;
    for (int i = 0; i < 10; ++i) s += i < full ? "\u2588" : "\u2591";
    return s + percent;
  };
  // Of A, B and C: the kept A is counted.
  EXPECT_EQ(run("").Row(10), bar(6, "  60%"));
  SimResult second = run("Enter");
  EXPECT_EQ(second.Row(10), bar(8, "  80%")) << "where the second bar took its place";
  EXPECT_EQ(second.Row(12), bar(0, "   0%")) << "the second bar counts only C";
  EXPECT_EQ(run("Enter Enter").Row(12), bar(10, " 100%"));
  EXPECT_EQ(ReadText(target + "/A"), "mine");
}

}  // namespace

// The demo installer: built from examples/demo, it has the shape of the
// 24-record example, carries the demo files, and installs them headless.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim_backend.h"
#include "tests/support/fixtures.h"
#include "tests/support/sim_run.h"
#include "tests/support/tool_runner.h"

namespace {

// Source and installed name are kept apart because they can differ: setup.sh is installed as
// SETUP, the name the RunProgram record starts.
struct DemoFile {
  const char* source;  // in examples/demo/files
  const char* name;    // as installed
};

const std::vector<DemoFile> DemoFiles = {
    {"README.TXT", "README.TXT"},   {"PRODUCT.DAT", "PRODUCT.DAT"}, {"setup.sh", "SETUP"},
    {"MANUAL.TXT", "MANUAL.TXT"},   {"LICENSE.TXT", "LICENSE.TXT"}, {"DEMO.INI", "DEMO.INI"},
    {"CHANGES.TXT", "CHANGES.TXT"},
};

// Built as local time because a DOS stamp has no time zone; the expected file time thus follows
// the zone of the machine running the test.
time_t DemoStamp() { return LocalTime(1997, 2, 1, 1, 50, 0); }

// Uses EXPECT since a gtest ASSERT cannot leave a function that returns a value; after a failed
// build the caller goes on and fails at its own checks. The installer lies inside `dir`, so it is
// gone once that object is destroyed. Empty standard error is required as well, so a successful
// build that prints a complaint fails.
std::string BuildDemo(const TempDir& dir) {
  std::string installer = dir / "demo-installer";
  CommandResult r = RunCommand(
      {BinPath("zendrak"), "build", SourcePath("examples/demo/demo.zds"), "-o", installer});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return installer;
}

TEST(ToolDemo, HasTheShapeOfTheExample) {
  TempDir dir;
  std::string installer = BuildDemo(dir);
  CommandResult check = RunCommand({BinPath("zendrak"), "check", installer});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.err, "");

  CommandResult list = RunCommand({BinPath("zendrak"), "list", installer});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The kind column, record by record.
  std::istringstream in(list.out);
  std::string line, kinds;
  std::vector<std::string> sizes;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string index, offset, kind, name, size;
    if (!(words >> index >> offset >> kind >> name >> size) ||
        index.find_first_not_of("0123456789") != std::string::npos ||
        offset.find_first_not_of("0123456789") != std::string::npos)
      continue;
    kinds += kind;
    sizes.push_back(size);
  }
  EXPECT_EQ(kinds, "#@>#%*@?^@:@@FDSFF+F@@>!");
  ASSERT_EQ(sizes.size(), 24u);
  // Every non-empty text is filled to the field: size 3 + 1 + 67.
  for (int i : {6, 8, 9, 11, 20, 21}) EXPECT_EQ(sizes[static_cast<size_t>(i)], "71") << i;
  for (int i : {1, 7, 12}) EXPECT_EQ(sizes[static_cast<size_t>(i)], "4") << i;
  // The path editor's default directory behind its zero byte.
  EXPECT_EQ(sizes[10], "19");
  EXPECT_NE(list.out.find("default=\"~/demo-product\""), std::string::npos);
  EXPECT_NE(list.out.find("x=67 y=21 attr=0x00 \"\""), std::string::npos);
  EXPECT_NE(list.out.find("\"MAIN.EXE\""), std::string::npos);
  EXPECT_NE(list.out.find("! RunProgram            6  \"SETUP\""), std::string::npos);
  EXPECT_NE(list.out.find(std::to_string(DemoFiles.size()) + " files,"), std::string::npos);
}

// Every page that counts the demo's files names the number it has: the
// first count behind the page's words about the demo.
TEST(ToolDemo, PagesCountItsFiles) {
  const std::vector<std::string> words = {"one", "two",   "three", "four", "five",
                                          "six", "seven", "eight", "nine"};
  ASSERT_LE(DemoFiles.size(), words.size());
  struct Page {
    const char* path;
    const char* about;
  };
  for (const Page& page : {Page{"README.md", "## The demo"},
                           Page{"docs/script.md", "`examples/demo/demo.zds` is a full installer"},
                           Page{"examples/demo/README.md", ""}}) {
    std::string text = ReadText(SourcePath(page.path));
    size_t from = text.find(page.about);
    ASSERT_NE(from, std::string::npos) << page.path;
    size_t at = std::string::npos;
    std::string said;
    for (const std::string& word : words) {
      size_t found = text.find(" " + word + " files", from);
      if (found < at) {
        at = found;
        said = word;
      }
    }
    EXPECT_EQ(said, words[DemoFiles.size() - 1]) << page.path;
  }
}

TEST(ToolDemo, TitleScreenAsksOnRow21) {
  TempDir dir;
  // No keys are given, so the run ends at the first key wait with the title screen still in place,
  // and the exit code says that keys ran out.
  SimResult r = RunSim(BuildDemo(dir));
  EXPECT_EQ(r.exitCode, SimOutOfKeysExit) << r.err;
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.Row(21), std::string(20, ' ') + "Press Esc to abort, or any other key to go on:");
  // The prompt ends in column 65. The cursor stands at 67 because of the empty ShowText at x=67
  // y=21 seen in the listing, which moves it without writing.
  EXPECT_EQ(r.screen.cursorX, 67);
  EXPECT_EQ(r.screen.cursorY, 21);
  EXPECT_NE(r.Row(4).find("Z  E  N  D  R  A  K"), std::string::npos);
}

TEST(ToolDemo, ExtractGivesTheSources) {
  TempDir dir;
  std::string installer = BuildDemo(dir);
  // "out" does not exist yet; extract has to create it.
  CommandResult r = RunCommand({BinPath("zendrak"), "extract", installer, "-C", dir / "out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const DemoFile& f : DemoFiles) {
    EXPECT_EQ(ReadBytes(dir / "out/" + f.name),
              ReadBytes(SourcePath("examples/demo/files/") + f.source))
        << f.name;
    struct stat st;
    ASSERT_EQ(stat((dir / "out/" + f.name).c_str(), &st), 0);
    // Extracted files carry the stamp of their record, not the time of extraction.
    EXPECT_EQ(st.st_mtime, DemoStamp()) << f.name;
  }
}

// No MAIN.EXE anywhere: the user types the directory.
TEST(ToolDemo, InstallsIntoATypedDirectoryAndRunsSetup) {
  TempDir dir;
  std::string installer = BuildDemo(dir);
  mkdir((dir / "root").c_str(), 0755);
  mkdir((dir / "target").c_str(), 0755);
  mkdir((dir / "elsewhere").c_str(), 0755);
  WriteText(dir / "target/DEMO.INI", "mine");
  // Title key, y to the licence, the default directory (expanded) taken
  // away and the directory typed, the key before the set-up program.
  std::string erase;
  for (int i = 0; i < FieldWidth; ++i) erase += "Backspace ";
  SimResult r = RunSim(installer, {"--root", dir / "root", "--cwd", dir / "elsewhere", "--keys",
                                   "Space y " + erase + "\"" + dir / "target" + "\" Enter Space"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The set-up program ran in the target directory.
  EXPECT_NE(r.out.find("\n    " + dir / "target" + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Set-up finished."), std::string::npos) << r.out;
  for (const DemoFile& f : DemoFiles) {
    std::string installed = dir / "target/" + f.name;
    // DEMO.INI is installed only where there is none.
    if (std::string(f.name) == "DEMO.INI") {
      EXPECT_EQ(ReadBytes(installed), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
      continue;
    }
    EXPECT_EQ(ReadBytes(installed), ReadBytes(SourcePath("examples/demo/files/") + f.source))
        << f.name;
    struct stat st;
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, DemoStamp()) << f.name;
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "target/SETUP").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir / "elsewhere"}).out, "");
}

}  // namespace

namespace {

// A MAIN.EXE under the search root: the find is offered and accepted.
TEST(ToolDemo, InstallsIntoTheFoundDirectory) {
  TempDir dir;
  std::string installer = BuildDemo(dir);
  for (const char* d : {"root", "root/games", "root/games/host", "elsewhere"})
    mkdir((dir / d).c_str(), 0755);
  WriteText(dir / "root/games/host/main.exe", "host");
  // Title key, Enter to the licence, Enter at the find, the key before the
  // set-up program.
  SimResult r = RunSim(installer, {"--root", dir / "root", "--cwd", dir / "elsewhere", "--keys",
                                   "Space Enter Enter Space"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n    " + dir / "root/games/host\n"), std::string::npos) << r.out;
  for (const DemoFile& f : DemoFiles)
    EXPECT_EQ(ReadBytes(dir / "root/games/host/" + f.name),
              ReadBytes(SourcePath("examples/demo/files/") + f.source))
        << f.name;
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir / "elsewhere"}).out, "");
}

}  // namespace

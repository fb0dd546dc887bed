// build, then list, check and extract: the files come back byte for byte
// with their time stamps.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/tool_runner.h"

namespace {

// Packs one temporary source directory into an installer with the zendrak binary, then has the
// same binary check, list and extract it, and compares the results with the sources. The small
// functions set time stamps, read file status, make test data and read the umask for the expected
// permission bits. The steps depend on each other: time stamps are set after the contents, as a
// later write would change them, and check, list and extract read the installer of the first
// build. Extraction is compared for contents, times, modes and the full set of names.
void SetMtime(const std::string& path, time_t when) {
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  // A fatal assertion needs a function that returns void, and it leaves only this helper: the test
  // goes on after a failure here.
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Returns the status by value, so a failure can only be recorded with EXPECT; the zeroed struct
// then gives mode 0 and time 0 instead of stray values.
struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Blocks of 512 bytes take turns: bytes 0 to 511 repeat "installer", 512 to 1023 are noise, and so
// on. With 200000 bytes the last block, number 390, is text and 320 bytes long.
std::vector<uint8_t> Mixed(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so the data is the same
    // on each run. The noise takes the top byte because the low bits of such a generator repeat
    // after short periods.
    x = x * 1103515245 + 12345;
    // Runs and noise, so that both literals and matches occur.
    out[i] =
        (i / 512) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("installer"[i % 9]);
  }
  return out;
}

// The mask can only be read by setting it, so it is put back at once. Between the two calls the
// whole process runs with mask 0.
mode_t Umask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

TEST(ToolRoundTrip, BuildListCheckExtract) {
  TempDir src;
  WriteText(src / "title.txt", "Title\n");
  WriteText(src / "readme.txt", "Read me.\n");
  WriteBytes(src / "data.bin", Mixed(200000));
  WriteBytes(src / "empty", {});
  WriteText(src / "setup.sh", "#!/bin/sh\necho set up\n");
  chmod((src / "setup.sh").c_str(), 0755);  // the manifest carries the bits
  WriteText(src / "manual.txt", "Manual\n");
  WriteText(src / "cedilla.txt", "\xC7\n");
  // The odd second is deliberate: stamps are kept in steps of two seconds, so 06:07:09 is listed
  // and extracted as 06:07:08.
  SetMtime(src / "readme.txt", LocalTime(2003, 4, 5, 6, 7, 9));
  // This stamp and the next are the two ends of the DOS date range, 1980-01-01 00:00:00 and
  // 2107-12-31 23:59:58.
  SetMtime(src / "data.bin", LocalTime(1980, 1, 1, 0, 0, 0));
  SetMtime(src / "empty", LocalTime(2107, 12, 31, 23, 59, 58));
  SetMtime(src / "setup.sh", LocalTime(2020, 2, 29, 12, 30, 44));
  // This time must not come back: the stamp= of the script's line replaces it with 1997-02-01
  // 01:50:00.
  SetMtime(src / "manual.txt", LocalTime(1999, 12, 31, 23, 59, 59));
  SetMtime(src / "cedilla.txt", LocalTime(2010, 10, 10, 10, 10, 10));
  // Nine statements give the nine records that check and list report; five file lines and one
  // file-if-missing give the six files.
  WriteText(src / "demo.zds",
            "screen \"title.txt\"\n"
            "wait\n"
            "file \"readme.txt\" \"README.TXT\"\n"
            "file \"data.bin\" \"DATA.BIN\" kind=D\n"
            "file \"empty\" \"EMPTY\"\n"
            "file \"setup.sh\" \"SETUP\"\n"
            "file-if-missing \"manual.txt\" \"docs/MANUAL.TXT\" stamp=\"1997-02-01 01:50:00\"\n"
            "file \"cedilla.txt\" \"\u00c7.TXT\"\n"
            "run \"SETUP\"\n");

  TempDir work;
  const std::string installer = work / "demo.installer";
  CommandResult build =
      RunCommand({BinPath("zendrak"), "build", src / "demo.zds", "-o", installer});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_EQ(build.err, "") << "the installer makes the directories of docs/MANUAL.TXT";
  CommandResult plain =
      RunCommand({BinPath("zendrak"), "build", src / "demo.zds", "-o", work / "plain", "--plain"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err,
            src / "demo.zds" +
                ":7:30: warning: built with --plain, the installer creates no directories: "
                "the directories of \"docs/MANUAL.TXT\" must exist in the target directory\n");
  EXPECT_EQ(StatOf(installer).st_mode & 0777, 0755u);

  CommandResult check = RunCommand({BinPath("zendrak"), "check", installer});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, installer + ": sound, 9 records, for x86_64\n");

  CommandResult list = RunCommand({BinPath("zendrak"), "list", installer});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // The manifest carries each source's permission bits.
  char bits[8];
  // With a umask of 022 this gives " 0644 ", which with its terminator takes 7 of the 8 bytes.
  std::snprintf(bits, sizeof bits, " %04o ", 0666 & ~Umask());
  const std::string m = bits;
  // Each piece is looked for anywhere in the listing, so their order and the columns between them
  // are not checked.
  for (const std::string& piece :
       {std::string("# ScreenImage"), std::string("> WaitKey"),
        "\"README.TXT\"" + m + "2003-04-05 06:07:08 stream", std::string("D FileAlways"),
        std::string("-> 200000 bytes"), "\"EMPTY\"" + m + "2107-12-31 23:59:58 stream",
        std::string("+ FileIfMissing"), "\"docs/MANUAL.TXT\"" + m + "1997-02-01 01:50:00",
        "\"\u00c7.TXT\"" + m + "2010-10-10 10:10:10", std::string("! RunProgram"),
        std::string("    9 records"), std::string("6 files")})
    EXPECT_NE(list.out.find(piece), std::string::npos) << piece << "\n" << list.out;

  const std::string out = work / "out";
  CommandResult extract = RunCommand({BinPath("zendrak"), "extract", installer, "-C", out});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(extract.out,
            "  \"README.TXT\" (9 bytes)\n  \"DATA.BIN\" (200000 bytes)\n  \"EMPTY\" (0 bytes)\n  "
            "\"SETUP\" (22 bytes)\n"
            "  \"docs/MANUAL.TXT\" (7 bytes)\n  \"\u00c7.TXT\" (2 bytes)\n");

  // The source is a name under src and the other name one under out; the time is the one expected
  // after extraction, which for readme.txt and manual.txt is not the source's own.
  struct Expect {
    std::string source, name;
    time_t when;
    mode_t mode;
  };
  mode_t mask = Umask();
  const std::vector<Expect> files = {
      {"readme.txt", "README.TXT", LocalTime(2003, 4, 5, 6, 7, 8), 0666 & ~mask},
      {"data.bin", "DATA.BIN", LocalTime(1980, 1, 1, 0, 0, 0), 0666 & ~mask},
      {"empty", "EMPTY", LocalTime(2107, 12, 31, 23, 59, 58), 0666 & ~mask},
      {"setup.sh", "SETUP", LocalTime(2020, 2, 29, 12, 30, 44), 0755 & ~mask},
      {"manual.txt", "docs/MANUAL.TXT", LocalTime(1997, 2, 1, 1, 50, 0), 0666 & ~mask},
      {"cedilla.txt", "\u00c7.TXT", LocalTime(2010, 10, 10, 10, 10, 10), 0666 & ~mask},
  };
  for (const Expect& f : files) {
    EXPECT_EQ(ReadBytes(out + "/" + f.name), ReadBytes(src / f.source)) << f.name;
    struct stat st = StatOf(out + "/" + f.name);
    EXPECT_EQ(st.st_mtime, f.when) << f.name;
    EXPECT_EQ(st.st_mode & 0777, f.mode) << f.name;
  }
  // Nothing else: no temporary files, and the program was not run.
  EXPECT_EQ(
      RunCommand({"/bin/sh", "-c", "cd " + out + " && find . | LC_ALL=C sort"}).out,
      ".\n./DATA.BIN\n./EMPTY\n./README.TXT\n./SETUP\n./docs\n./docs/MANUAL.TXT\n./\u00c7.TXT\n");

  // The same installer built again is the same file.
  CommandResult again =
      RunCommand({BinPath("zendrak"), "build", src / "demo.zds", "-o", work / "again"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadBytes(work / "again"), ReadBytes(installer));
}

}  // namespace

// `zendrak extract` on installers from elsewhere: names never lead out of
// the directory, and a refused or damaged installer writes nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first record starts right behind these 100 bytes, so offsets and check values in the tests
// rest on this length. With two records the check value is 100 + 2 = 102, the 0x00000066 that
// DamagedInstallerWritesNothing expects.
const Bytes Stub(100, 0xCC);

// `find` also lists dot files, so a leftover temporary file of any name shows up, and LC_ALL=C
// keeps the order the same in every locale. The path goes into the shell text unquoted, so it must
// hold no blanks or shell characters.
std::string Tree(const std::string& dir) {
  return RunCommand({"/bin/sh", "-c", "cd " + dir + " && find . | LC_ALL=C sort"}).out;
}

CommandResult Extract(const std::string& installer, const std::string& dir) {
  return RunCommand({BinPath("zendrak"), "extract", installer, "-C", dir});
}

// The name is a std::string because one row holds a zero byte, at which a plain C string would
// end.
struct RefusedName {
  const char* label;
  std::string name;
  std::string reason;
};

// gtest finds this overload when it prints a parameter, so messages show the label instead of the
// raw bytes of the struct.
void PrintTo(const RefusedName& k, std::ostream* os) { *os << k.label; }

// The zero byte row passes its length, 14, because a string built from the bare literal would stop
// after "ok" and be a harmless name.
const std::vector<RefusedName> RefusedNames = {
    {"a step up", "../evil", "the name leads out of the directory (\"..\")"},
    {"steps up behind a directory", "a/../../evil", "the name leads out of the directory (\"..\")"},
    {"a step up at the end", "sub/..", "the name leads out of the directory (\"..\")"},
    {"a step up alone", "..", "the name leads out of the directory (\"..\")"},
    {"an absolute path", "/tmp/zendrak-evil", "the name is an absolute path"},
    {"an empty name", "", "the name is empty"},
    {"a zero byte before steps up", std::string("ok\0/../../evil", 14),
     "the name contains a zero byte"},
    {"the directory itself", ".", "the name names a directory, not a file"},
    {"a directory", "sub/", "the name names a directory, not a file"},
};

class ToolExtractRefuses : public testing::TestWithParam<RefusedName> {};

// The target is `in`, one level below the temp dir, so a file written through "../evil" would land
// beside it, where Tree(top.path) sees it.
TEST_P(ToolExtractRefuses, RefusesNamesThatLeaveTheDirectory) {
  const RefusedName& k = GetParam();
  TempDir top;
  mkdir((top / "in").c_str(), 0755);
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, "GOOD", LiteralStream("good"));
  // Taken between the two File calls: the size so far is the place where record 1, the refused
  // one, begins.
  int64_t offset = static_cast<int64_t>(w.bytes.size());
  w.File('F', 0x0E40, 0x2241, k.name, LiteralStream("evil"));
  WriteBytes(top / "i", w.Finish());
  CommandResult r = Extract(top / "i", top / "in");
  EXPECT_EQ(r.exitCode, 1) << k.name;
  std::string shown;
  // The message spells a zero byte as the four characters \x00, so the expected text is built the
  // same way.
  for (char c : k.name) shown += c == '\0' ? std::string("\\x00") : std::string(1, c);
  // `check` calls such an installer damaged, and extract takes its word.
  EXPECT_EQ(r.err, top / "i" + ": record 1 at offset " + std::to_string(offset) + ": file name \"" +
                       shown + "\": " + k.reason + "\n" + top / "i" +
                       ": not sound; nothing extracted\n")
      << k.name;
  // Judged before the first file: not even GOOD was written.
  EXPECT_EQ(Tree(top.path), ".\n./i\n./in\n") << k.name;
  // An absolute name would land outside the temp dir, where Tree cannot see it. A file of this
  // name left by something else would fail the test too.
  EXPECT_FALSE(FileExists("/tmp/zendrak-evil"));
}

INSTANTIATE_TEST_SUITE_P(Table, ToolExtractRefuses, testing::ValuesIn(RefusedNames),
                         NamedBy(&RefusedName::label));

TEST(ToolExtract, DoesNotFollowLinksOut) {
  TempDir top;
  mkdir((top / "in").c_str(), 0755);
  mkdir((top / "outside").c_str(), 0755);
  WriteText(top / "outside/target", "keep");
  // Both links stand in the target before extract runs: `link` leads to a directory outside it,
  // `f` to a file there.
  ASSERT_EQ(symlink((top / "outside").c_str(), (top / "in/link").c_str()), 0);
  ASSERT_EQ(symlink((top / "outside/target").c_str(), (top / "in/f").c_str()), 0);

  // A link as the file itself is replaced, not written through.
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, "f", LiteralStream("new"));
  WriteBytes(top / "i1", w.Finish());
  CommandResult r = Extract(top / "i1", top / "in");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  // lstat looks at the entry itself. With stat a surviving link would pass as a regular file,
  // because its target is one.
  ASSERT_EQ(lstat((top / "in/f").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadBytes(top / "in/f"), Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(ReadBytes(top / "outside/target"), Bytes({'k', 'e', 'e', 'p'}));

  // A link as a directory on the way is not entered.
  PayloadWriter w2(Stub);
  w2.File('F', 0x0E40, 0x2241, "link/target", LiteralStream("evil"));
  WriteBytes(top / "i2", w2.Finish());
  r = Extract(top / "i2", top / "in");
  EXPECT_EQ(r.exitCode, 1);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // system's reason after it open.
  EXPECT_EQ(r.err.rfind(top / "i2" + ": cannot enter directory \"link\": ", 0), 0u) << r.err;
  EXPECT_EQ(ReadBytes(top / "outside/target"), Bytes({'k', 'e', 'e', 'p'}));
  // The whole directory is compared, so a new file beside the target would be caught as well as a
  // changed target.
  EXPECT_EQ(Tree(top / "outside"), ".\n./target\n");
}

TEST(ToolExtract, DamagedInstallerWritesNothing) {
  TempDir top;
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, "A", LiteralStream("a"));
  w.File('F', 0x0E40, 0x2241, "B", LiteralStream("b"));
  Bytes file = w.Finish();
  // The last byte is the highest one of the check value, so flipping its bit 6 turns 0x00000066
  // into 0x40000066. Both records before it stay intact, and the damage shows only in the trailer.
  file[file.size() - 1] ^= 0x40;
  WriteBytes(top / "i", file);
  CommandResult r = Extract(top / "i", top / "in");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, top / "i" + ": trailer at offset " + std::to_string(file.size() - 10) +
                       ": check value 0x40000066 is not payloadStart + recordCount (0x00000066)\n" +
                       top / "i" + ": not sound; nothing extracted\n");
  // `in` was not made beforehand, so this also shows that a refused installer does not even create
  // the target directory.
  EXPECT_FALSE(FileExists(top / "in"));
}

TEST(ToolExtract, OverwritesAndLeavesImpossibleStampsUnset) {
  TempDir top;
  mkdir((top / "in").c_str(), 0755);
  // Sixteen bytes against the eight of the new contents: writing over them without cutting the
  // file would leave a tail.
  WriteText(top / "in/A", "older and longer");
  PayloadWriter w(Stub);
  // In a DOS date the month is bits 5 to 8: 0x21A1 >> 5 is 0x10D, whose low four bits are 13.
  w.File('F', 0x0E40, 0x21A1, "A", LiteralStream("month 13"));
  // In a DOS time the hour is the top five bits: 0xC000 >> 11 is 24, one past the last valid hour.
  // B does not exist yet, so the '+' record is written.
  w.File('+', 0xC000, 0x2241, "B", LiteralStream("hour 24"));
  WriteBytes(top / "i", w.Finish());
  time_t before = time(nullptr);
  CommandResult r = Extract(top / "i", top / "in");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "  \"A\" (8 bytes), impossible time stamp not set\n  \"B\" (7 bytes), impossible time "
            "stamp not set\n");
  EXPECT_EQ(ReadBytes(top / "in/A"), Bytes({'m', 'o', 'n', 't', 'h', ' ', '1', '3'}));
  struct stat st;
  ASSERT_EQ(stat((top / "in/B").c_str(), &st), 0);
  // With no stamp set, B keeps the time it was written. The second of slack allows for file times
  // that lag a little behind time().
  EXPECT_GE(st.st_mtime, before - 1);
}

// A file in the way is replaced as the installer replaces it: its bits
// stay, and one without any write bit is not replaced.
TEST(ToolExtract, ReplacesFilesAsTheInstallerDoes) {
  TempDir top;
  mkdir((top / "in").c_str(), 0755);
  WriteText(top / "in/A", "old");
  chmod((top / "in/A").c_str(), 0600);
  WriteText(top / "in/RO", "keep");
  // The directory stays writable, so a rename over RO would succeed. The refusal has to come from
  // the file's own bits.
  chmod((top / "in/RO").c_str(), 0444);
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, "A", LiteralStream("#!/bin/sh\n"));
  w.File('F', 0x0E40, 0x2241, "RO", LiteralStream("new"));
  WriteBytes(top / "i", w.Finish());
  CommandResult r = Extract(top / "i", top / "in");
  // Unlike a bad name, this failure comes while files are being written: A, which stands before
  // RO, is already replaced and stays so.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, top / "i" + ": cannot write \"RO\": Permission denied\n");
  struct stat st;
  ASSERT_EQ(stat((top / "in/A").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits along with setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(top / "in/A"), Bytes({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}));
  EXPECT_EQ(ReadBytes(top / "in/RO"), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(Tree(top / "in"), ".\n./A\n./RO\n");
}

// A SIGINT while extract writes a file: nothing unfinished stays, under the
// file's name or a temporary one, and a file being replaced is whole.
struct InterruptRow {
  const char* name;
  // BIG already exists with other contents, which must survive the interrupt unchanged.
  bool replacing;
  bool noUnnamed;  // O_TMPFILE refused (an injected EOPNOTSUPP)
  bool atCreate;   // right after the file is created, else at its first write
};

void PrintTo(const InterruptRow& row, std::ostream* os) { *os << row.name; }

class ToolExtractInterrupt : public testing::TestWithParam<InterruptRow> {};

TEST_P(ToolExtractInterrupt, LeavesNothingUnfinished) {
  // The faults are injected with strace, so where it cannot be used the test is skipped with the
  // reason, not failed.
  std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  const InterruptRow& row = GetParam();
  TempDir top;
  std::string big(3 << 20, 'x');
  // Every third byte takes the low eight bits of i * 7, so at i = 39 it is 273 - 256 = 17. The
  // bytes between stay 'x'.
  for (size_t i = 0; i < big.size(); i += 3) big[i] = static_cast<char>(i * 7);
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, "BIG", LiteralStream(big));
  WriteBytes(top / "i", w.Finish());
  // Each call of prepare gets a fresh directory, and the vector keeps all of them alive until the
  // test ends. `last` names the newest, the one the checks below look into.
  std::vector<std::unique_ptr<TempDir>> scenes;
  std::string last;
  auto prepare = [&] {
    scenes.push_back(std::make_unique<TempDir>());
    last = scenes.back()->path;
    if (row.replacing) WriteText(last + "/BIG", "the previous contents");
    return last;
  };
  std::vector<Fault> faults;
  // With O_TMPFILE refused, extract has to do without an unnamed file, so an interrupt then has a
  // named one to clean up.
  if (row.noUnnamed) faults.push_back({"openat", LineWith("O_TMPFILE"), "error=EOPNOTSUPP"});
  if (row.atCreate)
    faults.push_back({"openat", NthCreate(1), "signal=SIGINT"});
  else
    faults.push_back({"write", FirstWriteToNthCreate(1), "signal=SIGINT"});
  // "-C ." makes extract write to its working directory, so the run has to take place in the
  // directory that prepare returns.
  FaultRun run =
      RunWithFaults({BinPath("zendrak"), "extract", top / "i", "-C", "."}, prepare, faults);
  // Checked first, since without the fault the run was never interrupted and the checks below
  // would prove nothing.
  ASSERT_EQ(run.missed, "") << "the call to hit never came";
  // 128 + 2 = 130, the usual status for an end by SIGINT.
  EXPECT_EQ(run.exitCode, 128 + SIGINT);
  EXPECT_EQ(Tree(last), row.replacing ? ".\n./BIG\n" : ".\n");
  if (row.replacing) {
    std::vector<uint8_t> bytes = ReadBytes(last + "/BIG");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the previous contents");
  }
}

// The flags stand in the order replacing, noUnnamed, atCreate. The last row, true, true, false,
// interrupts the first write of a replacement while unnamed files are refused.
const InterruptRow InterruptRows[] = {
    {"new_file_right_after_the_create", false, false, true},
    {"new_file_mid_file", false, false, false},
    {"replacing_mid_file", true, false, false},
    {"no_unnamed_files_new_file_mid_file", false, true, false},
    {"no_unnamed_files_replacing_mid_file", true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Points, ToolExtractInterrupt, testing::ValuesIn(InterruptRows),
                         NamedBy(&InterruptRow::name));

// A name that holds terminal controls (a window title, a clear screen) is
// written as it is, but shown as `list` shows it; so is a name in an error.
TEST(ToolExtract, ShowsControlBytesOfNamesAsTheirPictures) {
  TempDir top;
  mkdir((top / "in").c_str(), 0755);
  const std::string title = "\x1B]0;pwned\x07";
  PayloadWriter w(Stub);
  w.File('F', 0x0E40, 0x2241, title, LiteralStream("t"));
  w.File('F', 0x0E40, 0x2241, "a\x1B[2J\x7F\x81", LiteralStream("c"));
  WriteBytes(top / "i", w.Finish());
  CommandResult r = Extract(top / "i", top / "in");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The pictures are those of code page 437: 0x1B is a left arrow, 0x07 a bullet, 0x7F a house and
  // 0x81 a u with two dots.
  EXPECT_EQ(r.out,
            "  \"\u2190]0;pwned\u2022\" (1 bytes)\n  \"a\u2190[2J\u2302\u00FC\" (1 bytes)\n");
  // The file is opened under the raw bytes of the name, which shows that only the output was
  // changed.
  EXPECT_EQ(ReadBytes(top / "in" + "/" + title), Bytes({'t'}));

  // A file where the name wants a directory: the error names it.
  WriteText(top / "in/\x1B[2J", "plain");
  PayloadWriter w2(Stub);
  w2.File('F', 0x0E40, 0x2241, "\x1B[2J/x", LiteralStream("x"));
  WriteBytes(top / "i2", w2.Finish());
  r = Extract(top / "i2", top / "in");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, top / "i2" + ": cannot enter directory \"\u2190[2J\": Not a directory\n");
}

}  // namespace

// The record loop, the stops and the start-up, run headless through
// `zendrak sim` on payloads of a particular shape.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "engine/installer_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// Builds small installers record by record, runs them through the simulator and compares the final
// 25-row screen, the exit code and in places the cursor and attributes. A test fills a
// PayloadWriter, writes the finished file into its own TempDir and calls RunSim with a key script.
// The parametrised suites take their rows from tables, where a callback or a few fields describe
// the chain and the expected end. Records have to be in the writer before the trailer is made,
// because the trailer describes the chain in front of it.
const std::string Banner = "Zendrak Installer 1.0  (c) 2026 The Zendrak developers";

std::vector<uint8_t> Stub() { return std::vector<uint8_t>(100, 0xCC); }

// The final screen shows `text` at the start of `row`.
bool Shows(const SimResult& r, int row, const std::string& text) {
  // The size test comes first, so a run that printed no full screen gives false before a row is
  // read. compare() looks at the leading text.size() characters, so whatever follows on the row is
  // ignored.
  return r.rows.size() == ScreenRows && r.Row(row).compare(0, text.size(), text) == 0;
}

// How a run ends: with a text at the start of a row, or stopped at the
// corrupt file.
enum class End { Shows, Corrupt };

// The rows of the table fill these fields by position, so a new field belongs at the end with a
// default, or the existing rows shift.
struct Scenario {
  const char* label;
  std::function<void(PayloadWriter&)> records;
  std::vector<std::string> args;
  End end;
  // With End::Shows, the row and the text it starts with.
  int row;
  std::string text;
  int exitCode = 0;
  // A trailer of the scenario's own, applied when set.
  std::function<PayloadTrailer(const PayloadWriter&)> trailer = nullptr;
};

// The check value is computed from the same start and count that go into the trailer. A wrong
// count therefore still passes the check, and the test reaches the record loop instead of stopping
// at the trailer.
PayloadTrailer SoundTrailer(const PayloadWriter& p, int16_t count) {
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(p.payloadStart);
  t.recordCount = count;
  t.checkValue = TrailerCheckValue(t.payloadStart, count);
  return t;
}

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// Scenario. A failing case is then printed by its label.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.label; }

const std::vector<Scenario> Scenarios = {
    {"texts, key wait with F1, then the end",
     [](PayloadWriter& p) {
       // Column, row and attribute come before the text: "second" goes to row 3, the row checked
       // below, and it gets there only if F1 ended the wait.
       p.Text(RecordKind::ShowText, 0, 2, 0x1E, "first");
       p.WaitKey();
       p.Text(RecordKind::ShowText, 0, 3, 0x1E, "second");
     },
     {"--keys", "F1"},
     End::Shows,
     3,
     "second"},
    {"Esc at a key wait aborts",
     [](PayloadWriter& p) { p.WaitKey(); },
     {"--keys", "Esc"},
     End::Shows,
     0,
     Aborted,
     ExitAborted},
    {"Ctrl-C at a key wait aborts like Esc",
     [](PayloadWriter& p) {
       // Going on would end the chain with exit code 0, so the expected ExitAborted tells the two
       // outcomes apart.
       p.WaitKey();
       p.Text(RecordKind::ShowText, 0, 5, 7, "never");
     },
     {"--keys", "Ctrl-C"},
     End::Shows,
     0,
     Aborted,
     ExitAborted},
    {"other control keys at a key wait go on",
     [](PayloadWriter& p) {
       p.WaitKey();
       p.Text(RecordKind::ShowText, 0, 5, 7, "went on");
     },
     {"--keys", "Ctrl-D"},
     End::Shows,
     5,
     "went on"},
    {"a keypad 5 (no character) goes on at a key wait",
     [](PayloadWriter& p) {
       // The low byte of 0x4C00 is zero, so a wait that looked just at the character would take
       // the key for nothing and the script would run out.
       p.WaitKey();
       p.Text(RecordKind::ShowText, 0, 5, 7, "went on");
     },
     {"--keys", "0x4C00"},
     End::Shows,
     5,
     "went on"},
    {"a pasted picture of Esc is no key at all",
     [](PayloadWriter& p) {
       // The quoted bytes are UTF-8 for the left arrow, the picture CP437 gives to code 0x1B,
       // which is Esc. It must not abort; the x behind it is the key that ends the wait.
       p.WaitKey();
       p.Text(RecordKind::ShowText, 0, 5, 7, "went on");
     },
     {"--keys", "\"\xE2\x86\x90\" x"},
     End::Shows,
     5,
     "went on"},
    {"checkValue one off",
     [](PayloadWriter& p) { p.Text(RecordKind::ShowText, 0, 5, 7, "never"); },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed,
     [](const PayloadWriter& p) {
       // The count of 1 matches the chain, which leaves the check value as the one thing wrong.
       PayloadTrailer t = SoundTrailer(p, 1);
       t.checkValue += 1;
       return t;
     }},
    {"checkValue off in its high half",
     [](PayloadWriter& p) { p.WaitKey(); },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed,
     [](const PayloadWriter& p) {
       // Adding 0x10000 leaves the low 16 bits as they were, so a comparison cut to 16 bits would
       // accept this trailer.
       PayloadTrailer t = SoundTrailer(p, 1);
       t.checkValue += 0x10000;
       return t;
     }},
    {"recordCount 0 runs the chain, then meets the trailer",
     [](PayloadWriter& p) { p.Text(RecordKind::ShowText, 0, 5, 7, "ran"); },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed,
     [](const PayloadWriter& p) { return SoundTrailer(p, 0); }},
    {"negative recordCount (65535 records) meets the trailer",
     [](PayloadWriter& p) { p.WaitKey(); },
     {"--keys", "x"},
     End::Corrupt,
     0,
     "",
     ExitFailed,
     [](const PayloadWriter& p) { return SoundTrailer(p, -1); }},
    {"a bad magic (compared case-sensitively)",
     [](PayloadWriter& p) {
       p.Text(RecordKind::ShowText, 0, 5, 7, "fine");
       // The offset is taken before the second record is appended, so second + 2 is the third byte
       // of that record's header. The first record stays intact and the loop has to get past it.
       size_t second = p.bytes.size();
       p.Text(RecordKind::ShowText, 0, 6, 7, "never");
       p.bytes[second + 2] = 'k';
     },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed},
    {"a chain shorter than recordCount ends at the file's end",
     [](PayloadWriter& p) { p.WaitKey(); },
     {"--keys", "x"},
     End::Corrupt,
     0,
     "",
     ExitFailed,
     [](const PayloadWriter& p) { return SoundTrailer(p, 3); }},
    {"a text body cut by the end of the file",
     [](PayloadWriter& p) {
       p.Text(RecordKind::ShowText, 0, 5, 7, "fine");
       // The size agrees with the body it announces: 4 bytes of column, row, attribute and length
       // plus 67 characters make 71. The end of the file is what contradicts it.
       p.Raw('@', 71, {0, 6, 7, 67});  // promises 67 characters
     },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed},
    {"a negative size sends the loop to bytes that are no header",
     [](PayloadWriter& p) {
       p.Raw('@', -100, {0, 6, 7, 0});
       p.WaitKey();
     },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed},
    {"a size beyond the end of the file",
     [](PayloadWriter& p) {
       // 1 << 30 is positive and fits a signed 32-bit size, so this row exercises the comparison
       // with the file's length and not the sign.
       p.Raw('@', 1 << 30, {0, 6, 7, 0});
       p.WaitKey();
     },
     {},
     End::Corrupt,
     0,
     "",
     ExitFailed},
    {"ConfirmDir with an empty targetDir reads no key",
     [](PayloadWriter& p) {
       // No AskDir ran, so targetDir is empty. The script holds no key either: a ConfirmDir that
       // read one would end the run with the simulator's code for missing keys.
       p.Text(RecordKind::ConfirmDir, 0, 7, 0x04, "Enter accepts");
       p.Text(RecordKind::ShowText, 0, 8, 7, "after");
     },
     {},
     End::Shows,
     8,
     "after"},
    {"a key typed ahead aborts the screen image",
     [](PayloadWriter& p) { p.ScreenImage(Compress(FilledImage(0xB1, 0x1F))); },
     {"--ahead", "x"},
     End::Shows,
     0,
     Aborted,
     ExitAborted},
};

class DriverScenario : public testing::TestWithParam<Scenario> {};

TEST_P(DriverScenario, EndsAsItShould) {
  const Scenario& s = GetParam();
  TempDir dir;
  PayloadWriter p(Stub());
  s.records(p);
  std::string path = dir / "setup.installer";
  // The scenario's trailer callback runs after its records, when the writer already holds the
  // chain; without a callback Finish() supplies the trailer.
  WriteBytes(path, s.trailer ? p.FinishWith(s.trailer(p)) : p.Finish());
  SimResult r = RunSim(path, s.args);
  EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
  // A fatal check, because the row and attribute lookups below need a complete screen.
  ASSERT_EQ(r.rows.size(), 25u) << r.out;
  EXPECT_EQ(r.out.substr(0, Banner.size()), Banner);
  if (s.end == End::Corrupt) {
    EXPECT_EQ(r.Row(0), Corrupt(path));
    EXPECT_EQ(r.Attr(0, 0), ErrorAttr);
    // The message may wrap onto row 1, so row 2 is the first one expected to be blank.
    EXPECT_EQ(r.Row(2), "");
  } else {
    EXPECT_TRUE(Shows(r, s.row, s.text)) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DriverScenario, testing::ValuesIn(Scenarios),
                         NamedBy(&Scenario::label));

TEST(Driver, AScreenImageIsPaintedWhole) {
  TempDir dir;
  PayloadWriter p;
  p.ScreenImage(Compress(FilledImage(0xB1, 0x1F)));
  SimResult r = RunSim(WriteInstaller(dir, p));
  EXPECT_EQ(r.exitCode, 0);
  // Cells come in pairs of character and attribute, hence the step of two. ASSERT stops at the
  // first wrong cell instead of reporting thousands.
  for (int i = 0; i < ScreenImageSize; i += 2) {
    ASSERT_EQ(r.screen.cells[i], 0xB1);
    ASSERT_EQ(r.screen.cells[i + 1], 0x1F);
  }
}

TEST(Driver, AnEmptyShowTextOnlyMovesTheCursor) {
  TempDir dir;
  PayloadWriter p;
  p.Text(RecordKind::ShowText, 67, 21, 0x4F, "");
  SimResult r = RunSim(WriteInstaller(dir, p));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.screen.cursorX, 67);
  EXPECT_EQ(r.screen.cursorY, 21);
  // Attribute 0x4F must not reach the screen either: with no characters to write, both bytes of a
  // cell stay zero.
  for (int i = 0; i < ScreenImageSize; ++i) ASSERT_EQ(r.screen.cells[i], 0);
}

TEST(Driver, AnInstallerThatCannotBeOpenedSaysSoOnStandardOutput) {
  TempDir dir;
  std::string missing = dir / "no-such.installer";
  SimResult r = RunSim(missing);
  EXPECT_EQ(r.exitCode, ExitFailed);
  // The 16 is the length of "Can't read file " with its blank, and the two ones are the line ends
  // after the banner and the name. Later output is not compared.
  EXPECT_EQ(r.out.substr(0, Banner.size() + 1 + 16 + missing.size() + 1),
            Banner + "\nCan't read file " + missing + "\n");
  for (int i = 0; i < ScreenImageSize; ++i)
    ASSERT_EQ(r.screen.cells[i], 0) << "the screen stays untouched";
}

class DriverShortFile : public testing::TestWithParam<size_t> {};

TEST_P(DriverShortFile, FilesTooShortForATrailerAreCorrupt) {
  size_t size = GetParam();
  TempDir dir;
  std::string path = dir / "short.installer";
  WriteBytes(path, std::vector<uint8_t>(size, 'Z'));
  SimResult r = RunSim(path);
  EXPECT_EQ(r.exitCode, ExitFailed);
  EXPECT_EQ(r.Row(0), Corrupt(path)) << size;
}

// GoogleTest allows letters, digits and underscores in a case name, so size 9 becomes "9_bytes".
INSTANTIATE_TEST_SUITE_P(Sizes, DriverShortFile, testing::Values<size_t>(0, 1, 9),
                         [](const testing::TestParamInfo<size_t>& row) {
                           return std::to_string(row.param) + "_bytes";
                         });

// The blank that follows a stop's message at row 1, column 0 would take the
// 81st character of a longer one: the path shown would name another file.
TEST(Driver, ALongCorruptMessageWrapsWithEveryCharacterShown) {
  TempDir dir;
  // Ninety characters in one directory name push the message past column 80 whatever the temporary
  // directory is called.
  std::string sub = dir / std::string(90, 'd');
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string path = sub + "/x";
  PayloadWriter p;
  p.WaitKey();
  PayloadTrailer t = SoundTrailer(p, 1);
  t.checkValue ^= 1;
  WriteBytes(path, p.FinishWith(t));
  SimResult r = RunSim(path);
  std::string message = Corrupt(path);
  EXPECT_EQ(r.Row(0), message.substr(0, 80));
  EXPECT_EQ(r.Row(1), message.substr(80));
  EXPECT_EQ(r.screen.cursorX, 0) << "the shell goes on under the message";
  EXPECT_EQ(r.screen.cursorY, 2);
}

// The key script decides what the installer sees; a run that would wait for
// one more key shows up as the sim's own exit code.
TEST(Driver, WaitingForAKeyTheScriptLacksIsReported) {
  TempDir dir;
  PayloadWriter p;
  p.WaitKey();
  SimResult r = RunSim(WriteInstaller(dir, p));
  // No key script is passed, so the wait finds nothing to read.
  EXPECT_EQ(r.exitCode, 3);
}

// Space at ConfirmDir jumps back behind the last ResumeMark. targetDir comes
// from the path editor here; the run must still end after the last record.
struct JumpCase {
  const char* label;
  bool withMark;
  std::string keys;
  int row;
  std::string text;
  int exitCode = ExitDone;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.label; }

// In "x D Enter Space y Enter", x ends the wait, D and Enter fill the path editor and Space jumps
// back. Then y ends the second wait, AskDir takes no key because targetDir is set, and the last
// Enter confirms.
const JumpCase JumpCases[] = {
    // wait, ask ("D" Enter), confirm Space -> back to the wait (Esc there)
    {"Space jumps back to the record behind the mark", true, "x D Enter Space Esc", 0, Aborted,
     ExitAborted},
    {"Enter goes on", true, "x D Enter Enter", 9, "END"},
    {"after the jump the chain still ends after its last record", true, "x D Enter Space y Enter",
     9, "END"},
    {"without a mark the chain restarts with index 0", false, "x D Enter Space y Enter", 9, "END"},
    {"other keys are read and ignored", true, "x D Enter F1 a Ctrl-D Left Enter", 9, "END"},
    {"a pasted picture of Esc is no key", true, "x D Enter \"\xE2\x86\x90\" Enter", 9, "END"},
    {"Esc aborts", true, "x D Enter Esc", 0, Aborted, ExitAborted},
    {"Ctrl-C aborts like Esc", true, "x D Enter Ctrl-C", 0, Aborted, ExitAborted},
};

class DriverJump : public testing::TestWithParam<JumpCase> {};

TEST_P(DriverJump, SpaceAtConfirmDirRunsTheRecordsBehindTheMarkAgain) {
  const JumpCase& c = GetParam();
  TempDir dir;
  PayloadWriter p;
  p.Text(RecordKind::ShowText, 0, 1, 7, "start");
  // Without the mark the jump goes to record 0, so "start" is drawn once more before the same
  // wait.
  if (c.withMark) p.ResumeMark();
  p.WaitKey();
  p.AskDir(0, 3, 0x5C);
  p.Text(RecordKind::ConfirmDir, 0, 5, 0x04, "Enter accepts, Space searches on");
  p.Text(RecordKind::ShowText, 0, 9, 7, "END");
  SimResult r = RunSim(WriteInstaller(dir, p), {"--keys", c.keys});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.Row(c.row), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, DriverJump, testing::ValuesIn(JumpCases),
                         NamedBy(&JumpCase::label));

TEST(Driver, AskDirWithTargetDirSetWritesTheLastTextAgainInItsOwnAttribute) {
  TempDir dir;
  PayloadWriter p;
  p.AskDir(0, 3, 0x5C);  // targetDir becomes "D/"
  p.Text(RecordKind::ShowText, 0, 10, 0x04, "Where is the program?");
  p.AskDir(5, 12, 0x2E);
  SimResult r = RunSim(WriteInstaller(dir, p), {"--keys", "D Enter"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The five blanks are columns 0 to 4, in front of the column AskDir names.
  EXPECT_EQ(r.Row(12), "     Where is the program?");
  EXPECT_EQ(r.Attr(5, 12), 0x2E);
  // The first copy of the text keeps its own attribute: the repeat is a new drawing, not a
  // recolouring.
  EXPECT_EQ(r.Attr(5, 10), 0x04);
}

class DriverAskDirSize : public testing::TestWithParam<bool> {};

TEST_P(DriverAskDirSize, AskDirOfSize3And4BehaveAlike) {
  bool withByte = GetParam();
  TempDir dir;
  PayloadWriter p;
  // The flag adds a fourth byte to the body. If the loop stepped by a fixed length, the next
  // header would be missed and END would not appear.
  p.AskDir(0, 3, 0x5C, withByte);
  p.Text(RecordKind::ShowText, 0, 9, 7, "END");
  SimResult r = RunSim(WriteInstaller(dir, p), {"--keys", "Enter"});
  EXPECT_EQ(r.exitCode, 0) << withByte;
  EXPECT_EQ(r.Row(9), "END") << withByte;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DriverAskDirSize, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "Size4" : "Size3";
                         });

}  // namespace

// The real stub's exit status for every way a run ends, on a pseudo-terminal
// with keys typed as a user types them (or without any terminal): 0 at the
// end of the chain, 1 for an error stop, 2 when the user stopped it, 255 for
// SIGINT from outside; with the message the stop leaves on the screen, or
// on standard error when unattended.
//
// One stop stays with the in-process test (exit_status_test.cc): not
// enough memory, since the stub is static, with no allocator to refuse.
// An installer it cannot read is one removed while the stub waits for a
// larger terminal, before it opens its own file.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/installer_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_run.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// A marker the screen shows before a key is typed at it; then the keys, or
// a signal instead, or (`vanish`) the installer removed and the terminal
// made large enough.
struct Step {
  std::string after;
  std::string keys;
  int signal = 0;
  bool vanish = false;
};

enum class Where { Terminal, SmallTerminal, NoTerminal };

struct StubStop {
  const char* name;
  std::function<void(PayloadWriter&)> records;
  std::vector<std::string> args;
  std::vector<Step> steps;
  int exitCode;
  // The last line the run leaves: the terminal's last row that is not
  // blank, or without a terminal, standard output's. "{dir}" stands for
  // the test's directory.
  std::string last;
  std::string err{};  // standard error, all of it
  Where where = Where::Terminal;
  bool corrupt = false;                // the trailer's check value is off
  std::vector<std::string> wrapper{};  // a command the stub is run through
};

void PrintTo(const StubStop& c, std::ostream* os) { *os << c.name; }

const std::string Esc = "\x1b";
const std::string CtrlC = "\x03";

void Say(PayloadWriter& p, const char* text) { p.Text(RecordKind::ShowText, 0, 0, 7, text); }

// "Press a key", then the key wait.
void KeyWait(PayloadWriter& p) {
  Say(p, "Press a key");
  p.WaitKey();
}

// "Where to?", then the path editor on the row below.
void PathEditor(PayloadWriter& p) {
  Say(p, "Where to?");
  p.AskDir(0, 1, 0x1F);
}

void KeyWaitThenAFile(PayloadWriter& p) {
  KeyWait(p);
  p.File('F', 0x0E40, 0x2241, "X", Compress(std::string("x")));
}

void AFileInADirectoryThatIsNot(PayloadWriter& p) {
  p.File('F', 0x0E40, 0x2241, "nodir/X", Compress(std::string("x")));
}

// The last lines of `text`, as many as `like` has.
std::string LastLines(std::string text, const std::string& like) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t start = text.size();
  for (auto lines = std::count(like.begin(), like.end(), '\n') + 1; lines > 0; --lines) {
    size_t newline = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    if (newline == std::string::npos) return text;
    start = newline;
  }
  return text.substr(start + 1);
}

class StubExitStatus : public testing::TestWithParam<StubStop> {};

TEST_P(StubExitStatus, TellsHowTheRunEnded) {
  const StubStop& c = GetParam();
  TempDir dir;
  std::string work = dir / "work";
  std::filesystem::create_directories(work + "/target");
  PayloadWriter p = StubPayload();
  c.records(p);
  std::vector<uint8_t> file = p.Finish();
  if (c.corrupt) file.back() ^= 1;
  std::string installer = WriteStubInstaller(dir, file);
  std::vector<std::string> argv = c.wrapper;
  argv.push_back(installer);
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::string last = Replace(c.last, "{dir}", dir.path);
  std::string err = Replace(c.err, "{dir}", dir.path);

  if (c.where == Where::NoTerminal) {
    CommandResult r = RunCommandDetached(argv, work, "/dev/null", true);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(LastLines(r.out, last), last);
    EXPECT_EQ(r.err, err);
    return;
  }
  TerminalRun run(argv, work, 80, c.where == Where::SmallTerminal ? 24 : 25);
  for (const Step& s : c.steps) {
    ASSERT_TRUE(run.WaitFor(s.after)) << "the screen never showed \"" << s.after << "\":\n"
                                      << run.screen.Text() << run.Err();
    // Keys typed before the editor is on the terminal are dropped, as they
    // should be: wait for its cursor on the row below, not only its prompt.
    if (s.after == "Where to?") {
      ASSERT_TRUE(run.WaitUntil([](const TerminalScreen& t) {
        return t.cursorShown && t.row == 1;
      })) << run.screen.Text();
    }
    if (s.signal != 0) {
      run.Signal(s.signal);
    } else if (s.vanish) {
      std::filesystem::remove(installer);
      run.Resize(80, 25);
    } else {
      run.Type(s.keys);
    }
  }
  EXPECT_EQ(run.Finish(), c.exitCode) << run.screen.Text() << run.Err();
  EXPECT_EQ(LastLines(run.screen.Text(), last), last) << run.screen.Text();
  EXPECT_EQ(run.Err(), err);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, StubExitStatus,
    testing::Values(
        StubStop{"EndOfTheChain",
                 [](PayloadWriter& p) { Say(p, "the end"); },
                 {},
                 {},
                 ExitDone,
                 "the end"},
        StubStop{"EndAfterAProgramThatFailed",
                 [](PayloadWriter& p) {
                   p.RunProgram("/bin/false");
                   Say(p, "the end");
                 },
                 {},
                 {},
                 ExitDone,
                 "the end"},
        StubStop{"CorruptFile",
                 KeyWait,
                 {},
                 {},
                 ExitFailed,
                 "File {dir}/setup is corrupt!",
                 "",
                 Where::Terminal,
                 true},
        StubStop{"CantWrite",
                 AFileInADirectoryThatIsNot,
                 {},
                 {},
                 ExitFailed,
                 "ERROR! Can't write file nodir/X\nNo such file or directory"},
        // SIGXFSZ would end the stub at once, the terminal left raw.
        StubStop{
            "AFileOverTheSizeLimit",
            [](PayloadWriter& p) { p.File('F', 0x0E40, 0x2241, "BIG", Compress(Noise(1 << 20))); },
            {},
            {},
            ExitFailed,
            "ERROR! Can't write file BIG\nFile too large",
            "",
            Where::Terminal,
            false,
            {"/usr/bin/prlimit", "--fsize=65536", "--"}},
        StubStop{"DirectoryDoesNotExist",
                 [](PayloadWriter& p) {
                   PathEditor(p);
                   p.RunProgram("setup");
                 },
                 {},
                 {{"Where to?", "nope\r"}},
                 ExitFailed,
                 "ERROR! Directory nope does not exist"},
        StubStop{"CantExecute",
                 [](PayloadWriter& p) { p.RunProgram("absent"); },
                 {},
                 {},
                 ExitFailed,
                 "ERROR! Can't execute absent"},
        // The request's line, wrapped at the 80th column.
        StubStop{"TerminalTooSmall",
                 [](PayloadWriter& p) { Say(p, "the end"); },
                 {},
                 {{"this one is 80 x", ""}, {"24. Enlarge it, or press Esc to quit.", Esc}},
                 ExitFailed,
                 " 24. Enlarge it, or press Esc to quit.",
                 "",
                 Where::SmallTerminal},
        // The stub opens its own file once the terminal is large enough: the
        // file goes away while the user is asked to enlarge it.
        StubStop{"CantRead",
                 [](PayloadWriter& p) { Say(p, "the end"); },
                 {},
                 {{"press Esc to quit.", "", 0, true}},
                 ExitFailed,
                 "Can't read file {dir}/setup (deleted)",
                 "",
                 Where::SmallTerminal},
        StubStop{"NoTerminal",
                 [](PayloadWriter& p) { Say(p, "the end"); },
                 {},
                 {},
                 ExitFailed,
                 "This installer needs a terminal to run in (--unattended installs without one)",
                 "",
                 Where::NoTerminal},
        StubStop{"EscAtAKeyWait", KeyWait, {}, {{"Press a key", Esc}}, ExitAborted, Aborted},
        StubStop{"EscAtAConfirmation",
                 [](PayloadWriter& p) {
                   PathEditor(p);
                   p.Text(RecordKind::ConfirmDir, 0, 2, 4, "Enter accepts");
                 },
                 {},
                 {{"Where to?", "target\r"}, {"Enter accepts", Esc}},
                 ExitAborted,
                 Aborted},
        StubStop{"EscInThePathEditor",
                 PathEditor,
                 {},
                 {{"Where to?", "tar"}, {"tar", Esc}},
                 ExitAborted,
                 Aborted},
        StubStop{"CtrlCAtAKeyWait", KeyWait, {}, {{"Press a key", CtrlC}}, ExitAborted, Aborted},
        StubStop{"CtrlCInThePathEditor",
                 PathEditor,
                 {},
                 {{"Where to?", "tar"}, {"tar", CtrlC}},
                 ExitAborted,
                 Aborted},
        // The key that ends the wait and one more, in one read: the second
        // is waiting when the decoding asks for its first block.
        StubStop{"AKeyWhileAScreenImageIsRead",
                 [](PayloadWriter& p) {
                   KeyWait(p);
                   p.ScreenImage(Compress(FilledImage(0xB1, 0x1F)));
                 },
                 {},
                 {{"Press a key", "xy"}},
                 ExitAborted,
                 Aborted},
        StubStop{"AKeyWhileAFileIsRead",
                 [](PayloadWriter& p) {
                   KeyWait(p);
                   // Many blocks of input, none of them repeated.
                   p.File('F', 0x0E40, 0x2241, "BIG", Compress(Noise(1 << 20)));
                 },
                 {},
                 {{"Press a key", "xy"}},
                 ExitAborted,
                 Aborted},
        StubStop{
            "SigintAtAKeyWait", KeyWait, {}, {{"Press a key", "", SIGINT}}, 255, "Press a key"},
        // Unattended, a key wait goes on and nothing is drawn; standard
        // output reports the file.
        StubStop{"UnattendedEndOnATerminal",
                 KeyWaitThenAFile,
                 {"--unattended"},
                 {},
                 ExitDone,
                 "installed X"},
        StubStop{"UnattendedEndWithoutATerminal",
                 KeyWaitThenAFile,
                 {"--unattended"},
                 {},
                 ExitDone,
                 "installed X",
                 "",
                 Where::NoTerminal},
        StubStop{"UnattendedErrorStopOnATerminal",
                 AFileInADirectoryThatIsNot,
                 {"--unattended"},
                 {},
                 ExitFailed,
                 "",
                 "ERROR! Can't write file nodir/X: No such file or directory\n"},
        StubStop{"UnattendedErrorStopWithoutATerminal",
                 AFileInADirectoryThatIsNot,
                 {"--unattended"},
                 {},
                 ExitFailed,
                 "",
                 "ERROR! Can't write file nodir/X: No such file or directory\n",
                 Where::NoTerminal},
        StubStop{"UnattendedPathEditorWithoutATargetOnATerminal",
                 PathEditor,
                 {"--unattended"},
                 {},
                 ExitFailed,
                 "",
                 "no target directory: give --target DIR\n"},
        StubStop{"UnattendedPathEditorWithoutATargetWithoutATerminal",
                 PathEditor,
                 {"--unattended"},
                 {},
                 ExitFailed,
                 "",
                 "no target directory: give --target DIR\n",
                 Where::NoTerminal}),
    NamedBy(&StubStop::name));

}  // namespace

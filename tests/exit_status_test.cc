// The installer's exit status for every way a run ends, through `zendrak
// sim`: 0 at the end of the chain, 1 for an error stop, 2 when the user
// stopped it, 3 (the sim's own) when the key script ran out. The same
// stops through the real stub on a terminal: stub_exit_status_test.cc.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/driver.h"
#include "engine/installer_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/in_process.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// Runs one short chain for each way an installer can end and compares the exit code with what row
// 0 shows at that moment. Each row of the table supplies the records, the simulator's arguments
// and the expected top line; the test body builds the installer, may damage its last byte, and
// runs it inside a prepared work directory. Two further tests cover an installer that is missing
// and an engine that gets no memory, the latter inside the test process because it swaps the
// allocator.
struct StopCase {
  const char* name;
  std::function<void(PayloadWriter&)> records;
  std::vector<std::string> args;
  std::string top;  // row 0 when the run ends
  int exitCode;
  bool corrupt = false;  // the trailer's check value is off: row 0 names the file as corrupt
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ExitStatus : public testing::TestWithParam<StopCase> {};

TEST_P(ExitStatus, TellsHowTheRunEnded) {
  const StopCase& c = GetParam();
  TempDir dir;
  // The confirmation case types "target", so that directory has to exist; "nope" and "nodir" are
  // deliberately not made.
  std::filesystem::create_directories(dir / "work/target");
  PayloadWriter p;
  c.records(p);
  std::vector<uint8_t> file = p.Finish();
  // Flipping one bit always changes the byte, whatever value the check had.
  if (c.corrupt) file.back() ^= 1;  // the trailer's check value
  std::string installer = dir / "setup.installer";
  WriteBytes(installer, file);
  std::vector<std::string> args = {"--cwd", dir / "work"};
  // The case's own arguments follow --cwd, so they add to the work directory and need not repeat
  // it.
  args.insert(args.end(), c.args.begin(), c.args.end());
  SimResult r = RunSim(installer, args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  ASSERT_EQ(r.rows.size(), 25u) << r.out;
  // The corrupt message contains the installer's path, which is known only once the TempDir
  // exists, so the table holds a flag instead of the text.
  EXPECT_EQ(r.Row(0), c.corrupt ? Corrupt(installer) : c.top);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, ExitStatus,
    testing::Values(
        StopCase{"EndOfTheChain",
                 [](PayloadWriter& p) { p.Text(RecordKind::ShowText, 0, 0, 7, "the end"); },
                 {},
                 "the end",
                 ExitDone},
        StopCase{"EndAfterAProgramThatFailed",
                 [](PayloadWriter& p) {
                   // The program starts and returns a failure status. That is not an error of the
                   // installer: the chain goes on and the run still ends with ExitDone.
                   p.RunProgram("/bin/false");
                   p.Text(RecordKind::ShowText, 0, 0, 7, "the end");
                 },
                 {},
                 "the end",
                 ExitDone},
        StopCase{"CorruptFile", [](PayloadWriter& p) { p.WaitKey(); }, {}, "", ExitFailed, true},
        StopCase{"CantWrite",
                 [](PayloadWriter& p) {
                   p.File('F', 0x0E40, 0x2241, "nodir/X", Compress(std::string("x")));
                 },
                 {},
                 "ERROR! Can't write file nodir/X",
                 ExitFailed},
        StopCase{"DirectoryDoesNotExist",
                 [](PayloadWriter& p) {
                   p.AskDir(0, 20, 0x1F);
                   p.RunProgram("setup");
                 },
                 {"--keys", "\"nope\" Enter"},
                 "ERROR! Directory nope does not exist",
                 ExitFailed},
        StopCase{"CantExecute",
                 [](PayloadWriter& p) { p.RunProgram("absent"); },
                 {},
                 "ERROR! Can't execute absent",
                 ExitFailed},
        StopCase{"EscAtAKeyWait",
                 [](PayloadWriter& p) { p.WaitKey(); },
                 {"--keys", "Esc"},
                 Aborted,
                 ExitAborted},
        StopCase{"EscAtAConfirmation",
                 [](PayloadWriter& p) {
                   p.AskDir(0, 20, 0x1F);
                   p.Text(RecordKind::ConfirmDir, 0, 21, 4, "Enter accepts");
                 },
                 {"--keys", "\"target\" Enter Esc"},
                 Aborted,
                 ExitAborted},
        StopCase{"EscInThePathEditor",
                 [](PayloadWriter& p) { p.AskDir(0, 20, 0x1F); },
                 {"--keys", "\"tar\" Esc"},
                 Aborted,
                 ExitAborted},
        StopCase{"AKeyWhileAScreenImageIsRead",
                 [](PayloadWriter& p) { p.ScreenImage(Compress(FilledImage(0xB1, 0x1F))); },
                 {"--ahead", "x"},
                 Aborted,
                 ExitAborted},
        // Many blocks of input: a key at the second poll meets the decoding.
        StopCase{
            "AKeyWhileAFileIsRead",
            [](PayloadWriter& p) { p.File('F', 0x0E40, 0x2241, "BIG", Compress(Noise(100000))); },
            {"--key-at-poll", "2=x"},
            Aborted,
            ExitAborted},
        StopCase{"AKeyTheScriptLacks",
                 [](PayloadWriter& p) {
                   // The text is on screen before the wait, so row 0 shows that the chain had
                   // started when the keys ran out.
                   p.Text(RecordKind::ShowText, 0, 0, 7, "waiting");
                   p.WaitKey();
                 },
                 {},
                 "waiting",
                 SimOutOfKeysExit}),
    NamedBy(&StopCase::name));

TEST(ExitStatus, AnInstallerThatCannotBeReadIsAnError) {
  TempDir dir;
  SimResult r = RunSim(dir / "missing.installer");
  EXPECT_EQ(r.exitCode, ExitFailed);
}

// An allocator that refuses every size, as if memory were exhausted from the first request.
void* Refuse(size_t) { return nullptr; }

TEST(ExitStatus, NotEnoughMemoryIsAnError) {
  int code = -1;
  {
    // The inner block limits the replacement to the engine's run; the check comes after the scope
    // has closed.
    ScopedLzssBlocks refused(Refuse);
    code = RunEngine(RunInstaller);
  }
  EXPECT_EQ(code, ExitFailed);
}

}  // namespace

// RunProgram records, run through `zendrak sim` with small shell scripts
// that log where they ran and what they were given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "engine/installer_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// Stands for the canonical path of the fixture's working directory in the
// expected logs and in typed paths.
const std::string Work = "WORK";

// Sets the mode with chmod after writing, so the umask has no say in it. A failed ASSERT leaves
// this helper but not the test that called it.
void WriteProgram(const std::string& path, const std::string& text, mode_t mode = 0755) {
  WriteText(path, text);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A relative path that fills the whole path field: typed, it gets no slash.
const std::string FullField = "target/" + std::string(60, 'x');

// work/            setup
// work/target/     setup, s, fails, plain (not executable), junk (no
//                  program), bin/setup, signals, showenv
// work/FullField/  setup
struct Fixture {
  TempDir dir;
  std::string work;
  std::string log;

  // Builds the tree anew for each test, so a log holds just what that test's programs wrote.
  Fixture() {
    std::filesystem::create_directories(dir / "work/target/bin");
    // The directory must exist before canonical is called, which throws otherwise. The resolved
    // path is needed because the probe prints `pwd -P`: with a symbolic link in the temporary
    // path, the log would not match.
    work = std::filesystem::canonical(dir / "work").string();
    log = dir / "log";
    // The probe logs its physical working directory, then each argument in brackets on a line of
    // its own, so an empty argument still shows as []. It appends, so several launches in one run
    // add up in their order.
    std::string probe =
        "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> " + log +
        "\n";
    WriteProgram(work + "/setup", probe);
    WriteProgram(work + "/target/setup", probe);
    WriteProgram(work + "/target/s", probe);
    WriteProgram(work + "/target/bin/setup", probe);
    std::filesystem::create_directories(work + "/" + FullField);
    WriteProgram(work + "/" + FullField + "/setup", probe);
    // The probe part runs before the exit, so the log proves that the program was started although
    // it reports 3.
    WriteProgram(work + "/target/fails", probe + "exit 3\n");
    // The same script as the others: the missing execute bit alone makes the launch fail.
    WriteProgram(work + "/target/plain", probe, 0644);
    // Executable by its mode, but with neither a #! line nor a binary header, so the system
    // refuses to execute it. A shell might fall back to reading such a file as a script; the table
    // expects a stop.
    WriteProgram(work + "/target/junk", std::string("\x01\x02\x03 no program\n"));
    // The variable is expanded when the script runs, the log's path is put in now.
    WriteProgram(work + "/target/showenv",
                 "#!/bin/sh\necho \"env=$ZENDRAK_LAUNCH_PROBE\" >> " + log + "\n");
    // The installer waiting for the child ignores SIGINT and SIGQUIT; the
    // child itself gets their default actions.
    WriteProgram(work + "/target/signals",
                 "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\necho signalled >> " + log +
                     "\nkill -INT $$\necho 'child survived SIGINT' >> " + log + "\n");
  }
};

// One row: what is typed, what is launched, and the two traces compared afterwards, the log and
// the top row of the screen. An empty log means that no program may have started.
struct LaunchCase {
  const char* label;
  std::string typed;  // keys for an AskDir before the launch; none when empty
  std::vector<std::string> commands;
  std::string log;  // what the programs logged, WORK for the work dir
  std::string top;  // the top row at the end: "after" or the stop
};

// GoogleTest finds this by argument type and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.label; }

std::vector<LaunchCase> LaunchCases() {
  // The line the probe writes first when it runs in the target directory.
  const std::string t = Work + "/target\n";
  const std::string longWord(200, 'p');
  // The one-letter name leaves room for the arguments: 1 character plus 127 times a blank and a
  // letter is 255. The letters start again at a after z, so a lost or swapped argument shows in
  // the log.
  std::string manyCommand = "s";
  std::string manyLog = t;
  for (int i = 0; i < 127; ++i) {
    manyCommand += " " + std::string(1, static_cast<char>('a' + i % 26));
    manyLog += "[" + std::string(1, static_cast<char>('a' + i % 26)) + "]\n";
  }
  // In the row for the root, `pwd>>LOG` holds no blank and reaches sh as one argument, so sh
  // itself does the redirection. Commands with a NUL byte give their length, 7 or 9, because a
  // plain literal would end at the NUL; the error row shows that byte as a blank. The literal with
  // \x81 is split since the hex escape would otherwise swallow the letters b and e behind it.
  return {
      {"no AskDir: runs in the current directory",
       "",
       {"setup a b"},
       Work + "\n[a]\n[b]\n",
       "after"},
      {"an empty entry: runs in the current directory", "Enter", {"setup"}, Work + "\n", "after"},
      {"a typed target, with parameters",
       "\"target\" Enter",
       {"setup /Q x"},
       t + "[/Q]\n[x]\n",
       "after"},
      {"an absolute target", "\"WORK/target/\" Enter", {"setup /Q"}, t + "[/Q]\n", "after"},
      {"the root as the target", "\"/\" Enter", {"bin/sh -c pwd>>LOG"}, "/\n", "after"},
      {"a typed target of 67 characters without a slash is entered whole",
       "\"" + FullField + "\" Enter",
       {"setup"},
       Work + "/" + FullField + "\n",
       "after"},
      {"no blank: no arguments", "\"target\" Enter", {"setup"}, t, "after"},
      {"runs of blanks give no empty arguments",
       "\"target\" Enter",
       {"setup  /Q   x "},
       t + "[/Q]\n[x]\n",
       "after"},
      {"a parameter beyond the DOS limit of 126 characters arrives whole",
       "\"target\" Enter",
       {"setup " + longWord},
       t + "[" + longWord + "]\n",
       "after"},
      {"a command of 255 characters with 127 arguments",
       "\"target\" Enter",
       {manyCommand},
       manyLog,
       "after"},
      {"code page 437 characters arrive as UTF-8",
       "\"target\" Enter",
       {"setup \x81"
        "ber"},
       t + "[\xC3\xBC"
           "ber]\n",
       "after"},
      {"a name with a slash is relative to the target",
       "\"target\" Enter",
       {"bin/setup x"},
       t + "[x]\n",
       "after"},
      {"the installer's environment", "\"target\" Enter", {"showenv"}, "env=inherited\n", "after"},
      {"a non-zero exit code: the run goes on", "\"target\" Enter", {"fails"}, t, "after"},
      {"signals: the waiting installer ignores them, the child does not",
       "\"target\" Enter",
       {"signals"},
       "signalled\n",
       "after"},
      {"the current directory is restored: a relative target is found again",
       "\"target\" Enter",
       {"setup one", "setup two"},
       t + "[one]\n" + t + "[two]\n",
       "after"},
      {"a leading blank: the name is empty",
       "\"target\" Enter",
       {" setup"},
       "",
       "ERROR! Can't execute  setup"},
      {"an empty command", "\"target\" Enter", {""}, "", "ERROR! Can't execute"},
      {"a missing directory: nothing is started",
       "\"nope\" Enter",
       {"setup"},
       "",
       "ERROR! Directory nope does not exist"},
      {"a target that is a file",
       "\"target/setup\" Enter",
       {"setup"},
       "",
       "ERROR! Directory target/setup does not exist"},
      {"a missing program",
       "\"target\" Enter",
       {"absent /Q x"},
       "",
       "ERROR! Can't execute absent /Q x"},
      {"a file that is not executable",
       "\"target\" Enter",
       {"plain"},
       "",
       "ERROR! Can't execute plain"},
      {"a file that is no program", "\"target\" Enter", {"junk"}, "", "ERROR! Can't execute junk"},
      {"a directory", "\"target\" Enter", {"bin x"}, "", "ERROR! Can't execute bin x"},
      {"a bare name is never looked up along PATH",
       "\"target\" Enter",
       {"sh -c true"},
       "",
       "ERROR! Can't execute sh -c true"},
      {"a NUL byte does not cut the name short",
       "\"target\" Enter",
       {std::string("setup\0x", 7)},
       "",
       "ERROR! Can't execute setup x"},
      {"a NUL byte does not cut an argument short",
       "\"target\" Enter",
       {std::string("setup a\0b", 9)},
       "",
       "ERROR! Can't execute setup a b"},
  };
}

class ProgramLaunchCase : public testing::TestWithParam<LaunchCase> {};

// Each row becomes a small installer: an optional AskDir, the launches, then a text in the top
// row. That text appears if the run gets past the last launch; a stop leaves its message there, so
// one row of the screen tells both outcomes apart.
TEST_P(ProgramLaunchCase, Commands) {
  const LaunchCase& c = GetParam();
  // Must be set before the simulator starts, since a child process gets its environment at that
  // moment.
  setenv("ZENDRAK_LAUNCH_PROBE", "inherited", 1);
  Fixture f;
  PayloadWriter p;
  // The AskDir record and the --keys option below hang on the same condition: keys without an
  // editor, or an editor without keys, would change what the row tests.
  if (!c.typed.empty()) p.AskDir(0, 20, 0x1F);
  // The log's path is known just here, after the fixture is built, so the table writes LOG in its
  // place.
  for (const std::string& command : c.commands) p.RunProgram(Replace(command, "LOG", f.log));
  p.Text(RecordKind::ShowText, 0, 0, 7, "after");
  std::string installer = WriteInstaller(f.dir, p);
  std::vector<std::string> args = {"--cwd", f.work};
  if (!c.typed.empty()) args.insert(args.end(), {"--keys", Replace(c.typed, Work, f.work)});
  SimResult r = RunSim(installer, args);
  // The exit code follows from the expected top row, so a new row that stops needs nothing but its
  // message there.
  EXPECT_EQ(r.exitCode, c.top == "after" ? ExitDone : ExitFailed) << r.err;
  ASSERT_EQ(r.rows.size(), 25u) << r.out;
  EXPECT_EQ(r.Row(0), c.top);
  // Turns the real path back into WORK, the reverse of what was done to the typed keys.
  EXPECT_EQ(Replace(ReadText(f.log), f.work, Work), c.log);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramLaunchCase, testing::ValuesIn(LaunchCases()),
                         NamedBy(&LaunchCase::label));

// A file record behind the launch lands where targetDir names it from the
// directory the installer was started in.
TEST(ProgramLaunch, FilesAfterTheLaunchLandInTheTargetAgain) {
  // The target is typed relative to the working directory. If the launch left the installer inside
  // target, the file would land in target/target and the last check would fail.
  Fixture f;
  PayloadWriter p;
  p.AskDir(0, 20, 0x1F);
  p.RunProgram("setup");
  p.File('F', 0x0E40, 0x2241, "AFTER.TXT", Compress(std::string("after\n")));
  std::string installer = WriteInstaller(f.dir, p);
  SimResult r = RunSim(installer, {"--cwd", f.work, "--keys", "\"target\" Enter"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(FileExists(f.work + "/target/AFTER.TXT")) << r.out;
}

// ./installer -- ARG...: each ARG reaches every program the installer
// starts as one argument, blanks, quotes and all, never through a shell,
// behind the command's own parameters; zendrak sim passes them alike.
TEST(ProgramLaunch, ArgumentsAfterTwoDashesReachEveryProgramAsGiven) {
  Fixture f;
  // Each value breaks under a different mistake: splitting at blanks, reading quotes, dropping
  // empty arguments, taking --check as an option, or letting a shell expand $HOME and * or end the
  // command at the semicolon.
  const std::vector<std::string> given = {"a b", "it's", "\"q\"", "", "--check", "$HOME *", "x;y"};
  std::string each;
  for (const std::string& a : given) each += "[" + a + "]\n";
  // No directory is asked for, so both programs run in the working directory. The first logs its
  // own parameter before the given ones, the second just the given ones.
  const std::string expected = Work + "\n[own]\n" + each + Work + "\n" + each;
  // Shared by both halves, so the simulator and the real installer run the same two launches and
  // can be held to the same log.
  auto records = [](PayloadWriter& p) {
    p.RunProgram("target/setup own");
    p.RunProgram("target/s");
  };

  PayloadWriter sim;
  records(sim);
  std::vector<std::string> args = {"--cwd", f.work, "--"};
  args.insert(args.end(), given.begin(), given.end());
  SimResult r = RunSim(WriteInstaller(f.dir, sim), args);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(Replace(ReadText(f.log), f.work, Work), expected);

  // The probes append, so without this the second half would find the simulator's lines in front
  // of its own.
  std::remove(f.log.c_str());
  PayloadWriter stub = StubPayload();
  records(stub);
  // Here the installer file itself is executed, with the working directory set by RunCommand and
  // not by --cwd.
  std::vector<std::string> argv = {WriteStubInstaller(f.dir, stub.Finish()), "--unattended",
                                   "--quiet", "--"};
  argv.insert(argv.end(), given.begin(), given.end());
  CommandResult run = RunCommand(argv, f.work);
  EXPECT_EQ(run.exitCode, ExitDone) << run.err;
  EXPECT_EQ(Replace(ReadText(f.log), f.work, Work), expected);
}

}  // namespace

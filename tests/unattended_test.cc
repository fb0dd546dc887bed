// The unattended run through `zendrak sim --unattended`: what a search, a
// given target and the path editor come to without a user, the lines on
// standard output and standard error, and the files left behind. The sim
// ends with 3 when the installer asks for a key, so every case also shows
// that no key is read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/installer_state.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// In the expected texts and the arguments: the host directory the search
// finds, the given target, the working directory; canonical paths.
const char Host[] = "HOST";
// The test does not create this directory, so a run that writes below it has to make it and its
// parent first.
const char Target[] = "TARGET";
const char Work[] = "WORK";

// The setup program logs that it ran and what its standard input held.
const std::string Setup = "#!/bin/sh\necho ran > ran.log\ncat >> ran.log\n";

// The chain of a typical payload: search for MAIN.EXE, confirm, ask, files,
// a key wait, the setup program.
void SearchChain(PayloadWriter& p) {
  AddSearchRecords(p);
  p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  // A '+' record leaves a file that is there alone, and the run reports it as kept. An 'F' record
  // tries to write over an old file.
  p.File('+', 0x0E40, 0x2241, "DEMO.INI", Compress(std::string("[demo]\n")));
  p.File('F', 0x0E40, 0x2241, "SETUP", Compress(Setup));
  // The wait sits before the program, so a run held up here would show neither the starting line
  // nor ran.log.
  p.WaitKey();
  // The cases expect ran.log to be exactly "ran\n". As the script appends whatever cat reads, this
  // also shows that the program's standard input is empty.
  p.RunProgram("SETUP");
}

// A search whose record names the file in the current directory too.
void CurrentDirectoryChain(PayloadWriter& p) {
  p.ProbeFile("MAIN.EXE");
  p.ResumeMark();
  // The record spells the name in lower case while the file on disk is MAIN.EXE. The expected line
  // repeats the record's spelling, so the match ignores case and the message does not take the
  // name from the disk.
  p.Text(RecordKind::SearchDir, 7, 24, 0x3F, "main.exe");
  p.Text(RecordKind::ConfirmDir, 7, 23, 0x04, Padded("Enter accepts, Space searches on"));
  p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
}

// The same without a search: the path editor alone asks.
void AskChain(PayloadWriter& p) {
  p.Text(RecordKind::ShowText, 7, 23, 0x04, Padded("Where?"));
  // The --target directory is the answer here. Without one the run fails, and the file record
  // behind this one must leave nothing in the working directory.
  p.AskDir(7, 24, 0x5C);
  p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  p.WaitKey();
}

// One run of the sim: records, arguments and prepared files go in; exit code, both output streams
// and the files on disk are compared afterwards. The placeholders are replaced inside the test,
// because the temporary paths are known only then.
struct Case {
  const char* name;
  std::function<void(PayloadWriter&)> records;
  bool hostHasMain;  // the search finds HOST
  // Appended behind the fixed --cwd, --root and --unattended, with the placeholders replaced.
  std::vector<std::string> args;
  int exitCode;
  // Both streams are compared whole, so an empty string demands silence and an additional line
  // fails the case.
  std::string out;
  std::string err;
  // Files after the run, path (with HOST/, TARGET/, WORK/) and contents.
  std::vector<std::pair<std::string, std::string>> files;
  // Checked for existence of any kind, so an entry may also be a directory, as the bare TARGET is.
  std::vector<std::string> absent;
  // Runs once the directories and MAIN.EXE are in place and before the installer starts; null
  // skips it. It gets only the host path, so a case that needs WORK climbs there: from
  // root/games/host, "/../../../work" leads past games and root to the work directory beside root.
  std::function<void(const std::string& host)> before = nullptr;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of a
// dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Unattended : public testing::TestWithParam<Case> {};

TEST_P(Unattended, RunsTheChainWithoutAUser) {
  const Case& c = GetParam();
  TempDir dir;
  // The host directory lies two levels below the root, so a search that starts at the root has to
  // descend to find MAIN.EXE.
  std::filesystem::create_directories(dir / "root/games/host");
  // The working directory is beside root and not below it, so a find in it has to come from the
  // look at the current directory.
  std::filesystem::create_directories(dir / "work");
  // canonical() fails on a path that does not exist, which is why the directories are made first.
  // The expected lines hold whole paths, and a symbolic link in the temporary path would otherwise
  // make them differ.
  std::string root = std::filesystem::canonical(dir / "root").string();
  std::string host = root + "/games/host";
  std::string work = std::filesystem::canonical(dir / "work").string();
  // Only the part that exists goes through canonical(). The two levels behind it, new and target,
  // are missing on purpose, so making just the last one would not be enough.
  std::string target = std::filesystem::canonical(dir.path).string() + "/new/target";
  if (c.hostHasMain) WriteText(host + "/MAIN.EXE", "host");
  if (c.before) c.before(host);
  // Serves arguments, expected output and file paths alike, so that all of them agree on the
  // directories. "TARGET/" keeps its slash and becomes ".../new/target/", which tests that a given
  // slash is not doubled in the output.
  auto real = [&](const std::string& text) {
    return Replace(Replace(Replace(text, Host, host), Target, target), Work, work);
  };

  PayloadWriter p;
  c.records(p);
  std::string installer = WriteInstaller(dir, p);
  std::vector<std::string> args = {"--cwd", work, "--root", root, "--unattended"};
  for (const std::string& a : c.args) args.push_back(real(a));
  SimResult r = RunSim(installer, args);

  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(r.out, real(c.out));
  EXPECT_EQ(r.err, real(c.err));
  // The failure message shows the path with its placeholder, which is easier to find in the table
  // than the temporary path.
  for (const auto& [path, contents] : c.files) EXPECT_EQ(ReadText(real(path)), contents) << path;
  for (const std::string& path : c.absent)
    EXPECT_FALSE(std::filesystem::exists(real(path))) << path;
}

// The cases come in contrasts. Without --target a successful search prints a "target" line that
// says where the file was met; with --target that line is missing, even when HOST holds MAIN.EXE.
// A failed search or an unanswered editor must not fall back to the working directory, hence
// WORK/README.TXT among the absent files. With --noexec the "not started" line takes the place of
// "starting". After a failed write the old README.TXT is whole and the next record, DEMO.INI, has
// not run.
INSTANTIATE_TEST_SUITE_P(
    WithoutAUser, Unattended,
    testing::Values(
        Case{"ASearchTakesItsFirstFind",
             SearchChain,
             true,
             {},
             ExitDone,
             "target HOST/ (the search found MAIN.EXE there)\n"
             "installed HOST/README.TXT\ninstalled HOST/DEMO.INI\ninstalled HOST/SETUP\nstarting "
             "SETUP in HOST/\n",
             "",
             {{"HOST/README.TXT", "read me\n"}, {"HOST/ran.log", "ran\n"}},
             {}},
        // The line names the directory taken and where the file was met.
        Case{"ACurrentDirectoryThatHoldsTheFileIsTheFind",
             CurrentDirectoryChain,
             true,
             {},
             ExitDone,
             "target WORK/ (the current directory holds main.exe)\ninstalled WORK/README.TXT\n",
             "",
             {{"WORK/README.TXT", "read me\n"}},
             {"HOST/README.TXT"},
             [](const std::string& host) { WriteText(host + "/../../../work/MAIN.EXE", "here"); }},
        Case{"TheTargetStandsForTheSearchAndIsMadeWithItsParents",
             SearchChain,
             true,
             {"--target", "TARGET"},
             ExitDone,
             "installed TARGET/README.TXT\ninstalled TARGET/DEMO.INI\ninstalled TARGET/SETUP\n"
             "starting SETUP in TARGET/\n",
             "",
             {{"TARGET/README.TXT", "read me\n"}, {"TARGET/ran.log", "ran\n"}},
             {"HOST/README.TXT"}},
        Case{"TheTargetAnswersThePathEditorWhenTheSearchFindsNothing",
             SearchChain,
             false,
             {"--target", "TARGET/"},
             ExitDone,
             "installed TARGET/README.TXT\ninstalled TARGET/DEMO.INI\ninstalled TARGET/SETUP\n"
             "starting SETUP in TARGET/\n",
             "",
             {{"TARGET/README.TXT", "read me\n"}},
             {}},
        Case{"TheTargetAnswersThePathEditor",
             AskChain,
             false,
             {"--target", "TARGET"},
             ExitDone,
             "installed TARGET/README.TXT\n",
             "",
             {{"TARGET/README.TXT", "read me\n"}},
             {}},
        Case{"TheTargetIsTheTargetOfAChainThatNeitherSearchesNorAsks",
             [](PayloadWriter& p) {
               // No record of this chain searches or asks, so --target has to take effect without
               // a question it could answer.
               p.Text(RecordKind::ShowText, 7, 24, 0x04, "");
               p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
               p.File('+', 0x0E40, 0x2241, "DEMO.INI", Compress(std::string("[demo]\n")));
               p.File('F', 0x0E40, 0x2241, "SETUP", Compress(Setup));
               // The program has to start in TARGET as well: ran.log is written to its current
               // directory, and the case looks for it in TARGET and rules it out in WORK.
               p.RunProgram("SETUP");
             },
             false,
             {"--target", "TARGET"},
             ExitDone,
             "installed TARGET/README.TXT\ninstalled TARGET/DEMO.INI\ninstalled TARGET/SETUP\n"
             "starting SETUP in TARGET/\n",
             "",
             {{"TARGET/README.TXT", "read me\n"}, {"TARGET/ran.log", "ran\n"}},
             {"WORK/README.TXT", "WORK/ran.log"}},
        Case{"AProbeWithoutASearchKeepsTheTarget",
             [](PayloadWriter& p) {
               // MAIN.EXE does lie in HOST in this case, but no search record follows the probe.
               // The file must therefore go to TARGET, neither to HOST nor to the working
               // directory.
               p.ProbeFile("MAIN.EXE");
               p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
             },
             true,
             {"--target", "TARGET"},
             ExitDone,
             "installed TARGET/README.TXT\n",
             "",
             {{"TARGET/README.TXT", "read me\n"}},
             {"WORK/README.TXT", "HOST/README.TXT"}},
        Case{"NoFindAndNoTargetIsAnError",
             SearchChain,
             false,
             {},
             ExitFailed,
             "",
             "no target directory: give --target DIR\n",
             {},
             {"WORK/README.TXT"}},
        Case{"ThePathEditorWithoutATargetIsAnError",
             AskChain,
             false,
             {},
             ExitFailed,
             "",
             "no target directory: give --target DIR\n",
             {},
             {"WORK/README.TXT", "TARGET"}},
        Case{"NoExecStartsNothing",
             SearchChain,
             true,
             {"--noexec"},
             ExitDone,
             "target HOST/ (the search found MAIN.EXE there)\n"
             "installed HOST/README.TXT\ninstalled HOST/DEMO.INI\ninstalled HOST/SETUP\n"
             "not started: SETUP in HOST/ (--noexec)\n",
             "",
             {{"HOST/SETUP", Setup}},
             {"HOST/ran.log"}},
        Case{"QuietSaysNothing",
             SearchChain,
             true,
             {"--quiet", "--noexec"},
             ExitDone,
             "",
             "",
             {{"HOST/README.TXT", "read me\n"}},
             {}},
        Case{"AFileThatIsThereStays",
             SearchChain,
             true,
             {"--noexec"},
             ExitDone,
             "target HOST/ (the search found MAIN.EXE there)\n"
             "installed HOST/README.TXT\nkept HOST/DEMO.INI (it exists)\ninstalled HOST/SETUP\n"
             "not started: SETUP in HOST/ (--noexec)\n",
             "",
             {{"HOST/DEMO.INI", "mine\n"}},
             {},
             [](const std::string& host) { WriteText(host + "/DEMO.INI", "mine\n"); }},
        Case{"AFailingWriteStopsOnStandardErrorAndKeepsTheOldFile",
             SearchChain,
             true,
             {"--disk-full-after", "4"},
             ExitFailed,
             "target HOST/ (the search found MAIN.EXE there)\n",
             "ERROR! Can't write file HOST/README.TXT: No space left on device\n",
             {{"HOST/README.TXT", "the old one\n"}},
             {"HOST/DEMO.INI"},
             [](const std::string& host) { WriteText(host + "/README.TXT", "the old one\n"); }},
        Case{"AProgramThatCannotRunIsAnError",
             [](PayloadWriter& p) { p.RunProgram("absent"); },
             false,
             {},
             ExitFailed,
             "starting absent in .\n",
             "ERROR! Can't execute absent\n",
             {},
             {}},
        Case{"ADirectoryThatIsNotThereIsAnErrorForAProgram",
             [](PayloadWriter& p) {
               // The answer alone does not create the directory. With no file record before the
               // program TARGET stays missing, and the run must fail without making it.
               p.AskDir(7, 24, 0x5C);
               // This failure comes before the "starting" line, so standard output stays empty.
               // The case above, whose directory exists, prints that line first and then fails on
               // the program.
               p.RunProgram("SETUP");
             },
             false,
             {"--target", "TARGET"},
             ExitFailed,
             "",
             "ERROR! Directory TARGET does not exist\n",
             {},
             {"TARGET"}}),
    NamedBy(&Case::name));

TEST(Unattended, AScreenAndTextsAreNotDrawn) {
  TempDir dir;
  PayloadWriter p;
  // The image and the text behind it would both put a character into the corner cell that is
  // checked at the end.
  p.ScreenImage(Compress(FilledImage(0xB1, 0x1F)));
  p.Text(RecordKind::ShowText, 0, 0, 7, "shown on a terminal");
  // Being the last record, the wait decides the exit code: ExitDone means that it was passed
  // without a key.
  p.WaitKey();
  SimResult r = RunSim(WriteInstaller(dir, p), {"--unattended"});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Zero is what the cell holds when nothing has been written to it.
  EXPECT_EQ(r.Char(0, 0), 0) << "the screen was drawn";
}

TEST(Unattended, ADamagedInstallerStopsOnStandardError) {
  TempDir dir;
  PayloadWriter p;
  p.WaitKey();
  std::vector<uint8_t> file = p.Finish();
  // One bit of the last byte changes and the length stays the same, so only a check of the
  // contents can notice the damage.
  file.back() ^= 1;
  std::string installer = dir / "setup.installer";
  WriteBytes(installer, file);
  SimResult r = RunSim(installer, {"--unattended"});
  EXPECT_EQ(r.exitCode, ExitFailed);
  EXPECT_EQ(r.out, "");
  // The message names the installer's path, so the path is kept in a variable and given to
  // Corrupt, which supplies the expected text.
  EXPECT_EQ(r.err, Corrupt(installer) + "\n");
}

// A --target value that is refused as an argument, with the message the sim prints behind its own
// name.
struct BadTarget {
  const char* name;
  std::string target;
  std::string message;
};

void PrintTo(const BadTarget& c, std::ostream* os) { *os << c.name; }

class UnattendedTarget : public testing::TestWithParam<BadTarget> {};

// What the path editor could not hold is refused before anything runs.
TEST_P(UnattendedTarget, ThatTheFieldCannotHoldIsRefused) {
  TempDir dir;
  PayloadWriter p;
  // This chain would use the target if it got that far, so a late refusal would show up as another
  // exit code or message.
  AskChain(p);
  SimResult r = RunSim(WriteInstaller(dir, p),
                       {"--cwd", dir.path, "--unattended", "--target", GetParam().target});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "zendrak sim: " + GetParam().message + "\n");
  // The working directory is the temporary directory itself, so this is where the file would land
  // if the bad target were dropped and the run went on.
  EXPECT_FALSE(FileExists(dir / "README.TXT"));
}

// The first value is one character over the limit of 67. The second is only two characters long,
// six bytes of UTF-8, and fails because code page 437 has neither of them. Both rules share one
// message.
INSTANTIATE_TEST_SUITE_P(
    Refused, UnattendedTarget,
    testing::Values(
        BadTarget{"LongerThanTheField", std::string(68, 'd'),
                  "the directory of --target must be at most 67 characters of code page 437"},
        BadTarget{"OutsideCodePage437", "\xe6\x97\xa5\xe6\x9c\xac",
                  "the directory of --target must be at most 67 characters of code page 437"}),
    NamedBy(&BadTarget::name));

// --target as the path editor takes a typed directory: a leading "~" or
// "~/" is the home directory, or the target is refused with its reason.
struct HomeTarget {
  const char* name;
  std::string target;  // the argument
  std::string home;    // $HOME, HOME for the test's home directory; empty: unset
  std::string dir;     // where the files go (HOME, WORK); empty: refused
  // The text without the program's name, since the sim and the stub each put their own in front.
  // Empty when the target is accepted.
  std::string refusal;
};

void PrintTo(const HomeTarget& c, std::ostream* os) { *os << c.name; }

class UnattendedHomeTarget : public testing::TestWithParam<HomeTarget> {};

// Gives one target to the sim and, in both spellings of the option, to a stub installer. All three
// runs must agree on where ~ leads or on the reason for refusing it.
TEST_P(UnattendedHomeTarget, StartsAtTheHomeDirectory) {
  const HomeTarget& c = GetParam();
  TempDir dir;
  // Canonical because paths below home appear whole in the expected output. Paths below work are
  // shown relative to it, so work needs no such care.
  std::string home = std::filesystem::canonical(dir.path).string() + "/home";
  std::string work = dir / "work";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(work);
  PayloadWriter plain;
  plain.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  // The sim gets a plain installer and the stub its own payload, both with the same file record,
  // so one expected path and content serves both.
  std::string sim = WriteInstaller(dir, plain);
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  std::string stub = WriteStubInstaller(dir, p.Finish());

  // Declared outside the block because the results are checked after HOME is no longer overridden.
  SimResult r;
  CommandResult spaced, joined;
  {
    // "HOME/" keeps its slash behind the real path, and the lower-case "home" is no placeholder,
    // so it reaches the programs as a relative path.
    std::string givenHome = Replace(c.home, "HOME", home);
    // A null pointer leaves the variable unset, which is not the same as set to nothing. The block
    // must enclose all three runs, since each child process takes its environment when it starts.
    ScopedEnv homeVar("HOME", c.home.empty() ? nullptr : givenHome.c_str());
    r = RunSim(sim, {"--cwd", work, "--unattended", "--target", c.target});
    spaced = RunCommand({stub, "--unattended", "--quiet", "--target", c.target}, work);
    // Shells commonly leave a ~ behind "=" as it is, so in this spelling the program itself has to
    // expand it.
    joined = RunCommand({stub, "--unattended", "--quiet", "--target=" + c.target}, work);
  }

  if (c.dir.empty()) {
    // The same refusal has two exit codes: the sim ends with 2, as for its other bad arguments,
    // the stub with ExitFailed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zendrak sim: " + c.refusal + "\n");
    for (const CommandResult& run : {spaced, joined}) {
      EXPECT_EQ(run.exitCode, ExitFailed);
      EXPECT_EQ(run.err, stub + ": " + c.refusal + "\n");
    }
    // ls -A also lists names that begin with a dot, so empty output means that none of the three
    // runs left anything behind, in work or in home.
    EXPECT_EQ(RunCommand({"/bin/ls", "-A", work}).out, "");
    EXPECT_EQ(RunCommand({"/bin/ls", "-A", home}).out, "");
    return;
  }
  std::string into = Replace(Replace(c.dir, "HOME", home), "WORK", work);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  // A target that stays relative is printed as it was typed. For WORK/~user/x the prefix and its
  // slash are cut off, which leaves "~user/x".
  std::string shown = c.dir.rfind("WORK", 0) == 0 ? into.substr(work.size() + 1) : into;
  EXPECT_EQ(r.out, "installed " + shown + "/README.TXT\n");
  EXPECT_EQ(spaced.exitCode, ExitDone) << spaced.err;
  EXPECT_EQ(joined.exitCode, ExitDone) << joined.err;
  EXPECT_EQ(ReadText(into + "/README.TXT"), "read me\n");
  // This is the directory an unexpanded "~/inst" would create below the working directory. The
  // "~user" row makes a different name and does not disturb the check.
  EXPECT_FALSE(std::filesystem::exists(work + "/~")) << "no directory named ~";
}

// The last row is 62 characters as typed, within the limit of 67, and exceeds it only when the
// home path replaces the ~. It therefore has a message of its own that mentions the expansion.
INSTANTIATE_TEST_SUITE_P(
    Tilde, UnattendedHomeTarget,
    testing::Values(
        HomeTarget{"ASubdirectoryOfHome", "~/inst", "HOME", "HOME/inst", ""},
        HomeTarget{"HomeItself", "~", "HOME", "HOME", ""},
        HomeTarget{"AHomeWithASlashAtItsEnd", "~/inst", "HOME/", "HOME/inst", ""},
        HomeTarget{"TildeUserIsAName", "~user/x", "HOME", "WORK/~user/x", ""},
        HomeTarget{
            "NoHome", "~/inst", "", "",
            "--target: ~ stands for $HOME, which is unset, not absolute or not code page 437"},
        HomeTarget{
            "ARelativeHome", "~/inst", "home", "",
            "--target: ~ stands for $HOME, which is unset, not absolute or not code page 437"},
        HomeTarget{"TooLongOnceExpanded", "~/" + std::string(60, 'd'), "HOME", "",
                   "the directory of --target, ~ expanded, must be at most 67 characters"}),
    NamedBy(&HomeTarget::name));

// The plain format puts a name behind the target directory unchanged, and
// the line says where the file went: an absolute name goes below a target
// directory (t//x/f is t/x/f), and is a path of its own only behind the
// current directory.
TEST(Unattended, AnAbsoluteNameOfThePlainFormatGoesWhereTheLineSays) {
  TempDir dir;
  std::string abs = std::filesystem::canonical(dir.path).string() + "/abs";
  std::string work = dir / "work";
  std::filesystem::create_directories(abs);
  // Both possible places exist before the first run, so a missing directory cannot decide where
  // the file goes.
  std::filesystem::create_directories(work + "/t" + abs);
  PayloadWriter p;
  p.File('F', 0x0E40, 0x2241, abs + "/F", Compress(std::string("file\n")));
  std::string installer = WriteInstaller(dir, p);

  SimResult below = RunSim(installer, {"--cwd", work, "--unattended", "--target", "t"});
  EXPECT_EQ(below.exitCode, ExitDone) << below.err;
  // The target gets its slash and the name brings its own: "t" and "/d/abs/F" are shown as
  // "t//d/abs/F", which the system reads as t/d/abs/F.
  EXPECT_EQ(below.out, "installed t/" + abs + "/F\n");
  EXPECT_EQ(ReadText(work + "/t" + abs + "/F"), "file\n");
  // Has to be checked before the second run, which writes exactly this file.
  EXPECT_FALSE(FileExists(abs + "/F")) << "written where the name leads alone";

  SimResult alone = RunSim(installer, {"--cwd", work, "--unattended"});
  EXPECT_EQ(alone.exitCode, ExitDone) << alone.err;
  EXPECT_EQ(alone.out, "installed " + abs + "/F\n");
  EXPECT_EQ(ReadText(abs + "/F"), "file\n");
}

TEST(Unattended, AFieldFullOfTargetStillGetsItsSlash) {
  TempDir dir;
  PayloadWriter p;
  AskChain(p);
  // 67 characters is the longest target accepted. The slash makes 68, so it must neither be
  // dropped nor push out the last character.
  std::string target = std::string(67, 'd');
  SimResult r =
      RunSim(WriteInstaller(dir, p), {"--cwd", dir.path, "--unattended", "--target", target});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(r.out, "installed " + target + "/README.TXT\n");
  EXPECT_TRUE(FileExists(dir / target + "/README.TXT"));
}

}  // namespace

// The installer's own command line: the options parsed in-process, and
// --help, --version, --list, --check and --extract of the real stub, which
// must give what zendrak list, check and extract give.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "engine/installer_options.h"
#include "engine/installer_state.h"
#include "tests/support/fixtures.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// What zendrak check and the installer say of the damaged trailer of `bytes`.
std::string CheckValueProblem(const std::vector<uint8_t>& bytes) {
  // The trailer is the last PayloadTrailerSize bytes of the file. It is decoded from the damaged
  // bytes, so the expected message follows the damage and holds no fixed number; the bytes must be
  // at least as long as a trailer.
  PayloadTrailer t = DecodeTrailer(bytes.data() + bytes.size() - PayloadTrailerSize);
  char text[96];
  // %08X takes an unsigned value, hence the casts. The text is 68 characters long with both
  // numbers filled in, so it fits the buffer.
  std::snprintf(text, sizeof text, "check value 0x%08X is not payloadStart + recordCount (0x%08X)",
                static_cast<uint32_t>(t.checkValue),
                static_cast<uint32_t>(TrailerCheckValue(t.payloadStart, t.recordCount)));
  return text;
}

// ------------------------------------------------------------ parsing

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  // Compared only when parsing succeeds. In rows that expect an error it is not looked at,
  // whatever it says.
  InstallerAction action;
  std::string error;  // empty: parsed
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class InstallerOptionsParse : public testing::TestWithParam<ParseCase> {};

TEST_P(InstallerOptionsParse, FollowsTheTable) {
  const ParseCase& c = GetParam();
  // Element 0 is the program's name, which the parser must skip as an option but use in its
  // messages.
  std::vector<std::string> args = {"setup"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  // The argv pointers lead into the strings of args, so args must be complete before this loop and
  // must not change after it.
  for (std::string& a : args) argv.push_back(a.data());
  InstallerOptions options;
  // Starts empty, so that a successful parse compares equal to the empty error of its row.
  char error[256] = "";
  bool parsed = ParseInstallerOptions(static_cast<int>(argv.size()), argv.data(), options, error,
                                      sizeof error);
  EXPECT_EQ(parsed, c.error.empty());
  EXPECT_EQ(std::string(error), c.error);
  if (parsed) {
    EXPECT_EQ(options.action, c.action);
  }
}

// The name in it is argument 0 of the test above; the two must change together.
const std::string SeeHelp = " (setup --help lists the options)";

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerOptionsParse,
    testing::Values(
        ParseCase{"NothingRuns", {}, InstallerAction::Run, ""},
        ParseCase{"ArgumentsWithoutTwoDashesAreIgnored",
                  {"-x", "file", "-", "--check"},
                  InstallerAction::Check,
                  ""},
        ParseCase{"TwoDashesEndTheOptions", {"--", "--frob"}, InstallerAction::Run, ""},
        ParseCase{"Help", {"--help"}, InstallerAction::Help, ""},
        ParseCase{
            "HelpWinsOverTheRest", {"--list", "--check", "--help"}, InstallerAction::Help, ""},
        ParseCase{"Version", {"--version"}, InstallerAction::Version, ""},
        ParseCase{"List", {"--list"}, InstallerAction::List, ""},
        ParseCase{
            "ExtractWithItsDirectoryBehind", {"--extract", "out"}, InstallerAction::Extract, ""},
        ParseCase{"ExtractWithItsDirectoryJoined", {"--extract=out"}, InstallerAction::Extract, ""},
        ParseCase{"UnattendedWithAll",
                  {"--unattended", "--target", "/opt/x", "--noexec", "--quiet"},
                  InstallerAction::Run,
                  ""},
        ParseCase{
            "UnknownOption", {"--frob"}, InstallerAction::Run, "unknown option --frob" + SeeHelp},
        ParseCase{
            "NoAbbreviations", {"--che"}, InstallerAction::Run, "unknown option --che" + SeeHelp},
        ParseCase{"ADirectoryMissing",
                  {"--unattended", "--target"},
                  InstallerAction::Run,
                  "option --target needs a directory" + SeeHelp},
        ParseCase{"AnEmptyDirectory",
                  {"--extract="},
                  InstallerAction::Run,
                  "option --extract needs a directory" + SeeHelp},
        ParseCase{"AValueForAFlag",
                  {"--list=all"},
                  InstallerAction::Run,
                  "option --list takes no value" + SeeHelp},
        ParseCase{"TwoThingsToDo",
                  {"--list", "--unattended"},
                  InstallerAction::Run,
                  "--list, --check, --extract, --license, --unattended, --plan, --verify and "
                  "--uninstall go one at a time (but --plan --uninstall)" +
                      SeeHelp},
        ParseCase{"PlanWithAll",
                  {"--plan", "--target", "/opt/x", "--noexec", "--json"},
                  InstallerAction::Plan,
                  ""},
        ParseCase{"Verify", {"--verify", "--target=/opt/x"}, InstallerAction::Verify, ""},
        ParseCase{"Uninstall", {"--uninstall"}, InstallerAction::Uninstall, ""},
        ParseCase{"PlanOfAnUninstall",
                  {"--uninstall", "--plan", "--json"},
                  InstallerAction::PlanUninstall,
                  ""},
        ParseCase{"PlanAndVerify",
                  {"--plan", "--verify"},
                  InstallerAction::Run,
                  "--list, --check, --extract, --license, --unattended, --plan, --verify and "
                  "--uninstall go one at a time (but --plan --uninstall)" +
                      SeeHelp},
        ParseCase{"JsonWithoutPlan",
                  {"--unattended", "--json"},
                  InstallerAction::Run,
                  "--json goes with --plan" + SeeHelp},
        ParseCase{"NoexecWithUninstall",
                  {"--uninstall", "--noexec"},
                  InstallerAction::Uninstall,
                  "--noexec goes with --unattended or --plan" + SeeHelp},
        ParseCase{"QuietWithPlan",
                  {"--plan", "--quiet"},
                  InstallerAction::Plan,
                  "--quiet goes with --unattended" + SeeHelp},
        ParseCase{"AcceptWithVerify",
                  {"--verify", "--accept"},
                  InstallerAction::Verify,
                  "--accept goes with --unattended or --plan" + SeeHelp},
        ParseCase{"ATargetWithoutUnattended",
                  {"--target", "/opt/x"},
                  InstallerAction::Run,
                  "--target goes with --unattended, --plan, --verify or --uninstall" + SeeHelp}),
    NamedBy(&ParseCase::name));

// What follows "--" is kept whole for the programs, options or not.
TEST(InstallerOptions, TwoDashesKeepWhatFollowsForThePrograms) {
  // Only the first "--" ends the options. The second one, and --check behind the first, are
  // arguments for the programs: the action stays Run, and the three strings from index 4 on are
  // kept.
  std::vector<std::string> args = {"setup", "--unattended", "x", "--", "a b", "--check", "--"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  InstallerOptions options;
  char error[256] = "";
  ASSERT_TRUE(ParseInstallerOptions(static_cast<int>(argv.size()), argv.data(), options, error,
                                    sizeof error))
      << error;
  EXPECT_EQ(options.action, InstallerAction::Run);
  ASSERT_EQ(options.programArgCount, 3);
  // Compares addresses: the options point into the caller's argv and copy nothing, so argv must
  // outlive them.
  EXPECT_EQ(options.programArgs, argv.data() + 4);
}

// ------------------------------------------------------------ the stub

// Every kind of record, two files in a subdirectory.
void EveryKind(PayloadWriter& p) {
  // Adds 13 records, a number that the version and check tests below expect in their output; a
  // record added or removed here changes both.
  p.ScreenImage(Compress(FilledImage(0xB0, 0x1F)));
  p.Text(RecordKind::ShowText, 7, 23, 0x08, Padded("Searching"));
  p.WaitKey();
  p.ProbeFile("MAIN.EXE");
  p.ResumeMark();
  p.Text(RecordKind::SearchDir, 7, 24, 0x3F, "");
  p.Text(RecordKind::ConfirmDir, 7, 23, 0x04, "Enter accepts");
  // The literal is split because \x takes all hex digits that follow, and the b and e of "ber" are
  // such digits. The listing test expects the byte 0x81 to come out as the letter U+00FC.
  p.AskDir(7, 24, 0x5C, true,
           "/opt/\x81"
           "ber");
  p.File('F', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  p.File('+', 0x0E40, 0x2241, "doc/MANUAL.TXT", Compress(std::string(5000, 'm')));
  p.File('S', 0x0E40, 0x2241, "bin/setup", Compress(std::string("#!/bin/sh\nexit 0\n")));
  p.File('F', 0xFFFF, 0x2241, "ODD", Compress(std::string("an impossible stamp\n")));
  p.RunProgram("bin/setup now");
}

// Named as it was started: what a user types again.
TEST(InstallerOptions, HelpSaysWhatTheInstallerIsAndItsOptions) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  WriteStubInstaller(dir, p.Finish(), "my-installer");
  // Started by a relative name from its own directory, so the usage line can show that the name is
  // repeated as typed and not resolved to a full path.
  CommandResult r = RunCommand({"./my-installer", "--help"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitDone);
  EXPECT_EQ(r.out, "Usage: ./my-installer [OPTION]... [-- ARG...]\n" + std::string(InstallerHelp));
  EXPECT_EQ(r.err, "");
  // The comparison above uses the stub's own help constant and would pass if an option were
  // missing from it, so the options are looked for one by one.
  for (const char* option :
       {"--unattended", "--target", "--noexec", "--quiet", "--list", "--check", "--extract"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(InstallerOptions, VersionGivesTheStubsVersionAndTheRecordCount) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  std::string installer = WriteStubInstaller(dir, p.Finish());
  CommandResult r = RunCommand({installer, "--version"});
  EXPECT_EQ(r.exitCode, ExitDone);
  EXPECT_EQ(r.out, std::string(InstallerVersion) + "payload: 13 records\n");
  // The tool's version: both come from one source.
  std::string tool = RunCommand({BinPath("zendrak"), "--version"}).out;
  // Must hold before the cutting below: the first 8 characters are the tool's name and a blank,
  // and the last is the newline, so size - 9 characters are the version. For "zendrak 1.1.0" with
  // its newline, 14 characters, that leaves the 5 of 1.1.0.
  ASSERT_EQ(tool.rfind("zendrak ", 0), 0u) << tool;
  // The stub names the machine it was built for.
  EXPECT_EQ(InstallerVersion,
            "Zendrak " + tool.substr(8, tool.size() - 9) + " installer for x86_64\n");

  std::vector<uint8_t> damaged = ReadBytes(installer);
  // Flips one bit in the last byte of the file, which belongs to the trailer's check value, so the
  // records stay as they were and only the trailer is wrong.
  damaged.back() ^= 1;
  WriteBytes(installer, damaged);
  r = RunCommand({installer, "--version"});
  EXPECT_EQ(r.exitCode, ExitFailed);
  // The stub's own version does not depend on the payload and is still printed; the record count
  // is replaced by the error and the exit code.
  EXPECT_EQ(r.out, InstallerVersion);
  EXPECT_EQ(r.err, installer + ": trailer at offset " +
                       std::to_string(damaged.size() - PayloadTrailerSize) + ": " +
                       CheckValueProblem(damaged) + "\n");
}

TEST(InstallerOptions, AnUnknownOptionIsOneLineAndExitOne) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  WriteStubInstaller(dir, p.Finish(), "my-installer");
  // The error repeats the name the installer was started with, twice: in front of the message and
  // in the hint on --help.
  CommandResult r = RunCommand({"./my-installer", "--frob"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "./my-installer: unknown option --frob (./my-installer --help lists the options)\n");
}

TEST(InstallerOptions, ListGivesWhatZendrakListGives) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  std::string installer = WriteStubInstaller(dir, p.Finish());
  CommandResult tool = RunCommand({BinPath("zendrak"), "list", installer});
  // The argument without dashes must change nothing, so the output can still be compared with that
  // of the tool.
  CommandResult stub = RunCommand({installer, "--list", "ignored"});
  // An ASSERT, since two failed runs with empty output would otherwise compare as equal.
  ASSERT_EQ(tool.exitCode, 0) << tool.err;
  EXPECT_EQ(stub.exitCode, ExitDone) << stub.err;
  EXPECT_EQ(stub.out, tool.out);
  EXPECT_EQ(stub.err, "");
  // An AskDir's default, in the script's notation.
  EXPECT_NE(stub.out.find("x=7 y=24 attr=0x5C default=\"/opt/\u00fcber\"\n"), std::string::npos)
      << stub.out;
}

TEST(InstallerOptions, ListOfADamagedInstallerStopsAtTheRecordLikeZendrakList) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "first");
  // The size before a record is added is the offset at which it will start. The bytes begin with
  // the stub itself, so this is already an offset in the finished file.
  int64_t offset = static_cast<int64_t>(p.bytes.size());
  p.WaitKey();
  p.WaitKey();
  std::vector<uint8_t> bytes = p.Finish();
  bytes[static_cast<size_t>(offset)] = 'X';  // the magic of record 1
  std::string installer = WriteStubInstaller(dir, bytes);
  CommandResult tool = RunCommand({BinPath("zendrak"), "list", installer});
  CommandResult stub = RunCommand({installer, "--list"});
  EXPECT_EQ(tool.exitCode, 1);
  EXPECT_EQ(stub.exitCode, ExitFailed);
  // Both print the same output up to the damage, so a listing that stops early is compared as well
  // as the error.
  EXPECT_EQ(stub.out, tool.out);
  EXPECT_EQ(stub.err, installer + ": record 1 at offset " + std::to_string(offset) +
                          ": bad magic \"XDK\" (expected \"ZDK\")\n");
}

TEST(InstallerOptions, CheckOfASoundInstaller) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  std::string installer = WriteStubInstaller(dir, p.Finish());
  CommandResult r = RunCommand({installer, "--check"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  // The name printed is the full path the installer was started with, and 13 is the number of
  // records EveryKind adds.
  EXPECT_EQ(r.out, installer + ": sound, 13 records, for x86_64\n");
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "check", installer}).out, r.out);
  // Nothing installed, nothing run.
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir.path}).out, "setup\n");
}

// A case can do damage at two moments. What records does comes before Finish, so the trailer is
// written to match it; what damage does comes after and changes finished bytes behind the
// trailer's back.
struct Damage {
  const char* name;
  // Adds records (and may damage them); returns the offset of the record
  // the problem is at, or -1 for the trailer.
  std::function<int64_t(PayloadWriter&)> records;
  std::function<void(std::vector<uint8_t>&)> damage;
  std::string where;  // "record N", "trailer", "end of chain"
  // The problem, in the words of zendrak check, for the damaged `bytes` and
  // the offset of its place.
  std::function<std::string(const std::vector<uint8_t>& bytes, int64_t at)> problem;
};

// Makes a problem text that depends neither on the bytes nor on the offset. The text is captured
// by value because the returned function outlives the argument.
std::function<std::string(const std::vector<uint8_t>&, int64_t)> Said(const std::string& text) {
  return [text](const std::vector<uint8_t>&, int64_t) { return text; };
}

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class InstallerCheck : public testing::TestWithParam<Damage> {};

// The offset at which the next record will start; called after adding a record, it gives the place
// behind it.
int64_t Here(const PayloadWriter& p) { return static_cast<int64_t>(p.bytes.size()); }

// For cases whose records are already wrong when they are added and need no change afterwards.
void Nothing(std::vector<uint8_t>&) {}

// Builds one sound record and then the case's own, so these start at record 1, runs the stub with
// --check and compares its whole error line. The output must be empty and the directory must hold
// nothing new.
TEST_P(InstallerCheck, NamesTheRecordItsOffsetAndTheProblem) {
  const Damage& c = GetParam();
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "first");
  int64_t at = c.records(p);
  std::vector<uint8_t> bytes = p.Finish();
  c.damage(bytes);
  // The trailer's offset depends on the final size, so a case returns -1 and the place is worked
  // out here, once the bytes are finished.
  if (at < 0) at = static_cast<int64_t>(bytes.size()) - PayloadTrailerSize;
  std::string installer = WriteStubInstaller(dir, bytes);
  CommandResult r = RunCommand({installer, "--check"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitFailed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, installer + ": " + c.where + " at offset " + std::to_string(at) + ": " +
                       c.problem(bytes, at) + "\n");
  EXPECT_NE(RunCommand({BinPath("zendrak"), "check", installer}).exitCode, 0)
      << "zendrak check calls it sound";
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir.path}).out, "setup\n");
}

// The installer and zendrak check read with one reader: they name the same
// problem at the same place in the same words.
TEST_P(InstallerCheck, SaysWhatZendrakCheckSays) {
  const Damage& c = GetParam();
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "first");
  c.records(p);
  std::vector<uint8_t> bytes = p.Finish();
  c.damage(bytes);
  std::string installer = WriteStubInstaller(dir, bytes);
  CommandResult stub = RunCommand({installer, "--check"}, dir.path);
  CommandResult tool = RunCommand({BinPath("zendrak"), "check", installer});
  EXPECT_EQ(stub.exitCode, ExitFailed);
  EXPECT_EQ(tool.exitCode, 1);
  EXPECT_EQ(stub.err, tool.err);
}

// The header of the record at `at` in the whole file.
void SetSize(std::vector<uint8_t>& bytes, int64_t at, int32_t size) {
  // The size field starts 3 bytes into the header, right behind the three letters of the magic,
  // and is little-endian. Only the header changes; the body and the trailer stay as they were.
  WriteLe32(bytes.data() + at + 3, static_cast<uint32_t>(size));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, InstallerCheck,
    testing::Values(
        Damage{"TheTrailersCheckValue", [](PayloadWriter&) { return int64_t{-1}; },
               [](std::vector<uint8_t>& b) { b.back() ^= 1; }, "trailer",
               [](const std::vector<uint8_t>& b, int64_t) { return CheckValueProblem(b); }},
        Damage{"BadMagic",
               [](PayloadWriter& p) {
                 int64_t at = Here(p);
                 p.WaitKey();
                 return at;
               },
               [](std::vector<uint8_t>& b) {
                 // The record added last is a WaitKey, which has a header and no body. Its first
                 // byte therefore lies exactly one header before the trailer.
                 b[b.size() - PayloadTrailerSize - RecordHeaderSize] = 'z';
               },
               "record 1", Said("bad magic \"zDK\" (expected \"ZDK\")")},
        Damage{"NegativeSize",
               [](PayloadWriter& p) {
                 int64_t at = Here(p);
                 // Raw puts the given size into the header without deriving it from the body,
                 // which is how a header that lies can be made.
                 p.Raw('>', -8, {});
                 return at;
               },
               Nothing, "record 1", Said("negative size -8")},
        Damage{"ASizeBeyondTheTrailer",
               [](PayloadWriter& p) {
                 int64_t at = Here(p);
                 // The header claims 400 bytes while 5 are there. The reader has to compare the
                 // claimed end with the trailer's offset before it takes the body.
                 p.Raw('@', 400, {0, 0, 7, 1, 'x'});
                 return at;
               },
               Nothing, "record 1",
               [](const std::vector<uint8_t>& b, int64_t at) {
                 // The claimed end is the record's offset plus its header plus 400. It is computed
                 // from the offset, so the text stays right when the stub changes its size.
                 return "size 400 reaches past the end of the payload (to offset " +
                        std::to_string(at + RecordHeaderSize + 400) + ", the trailer is at " +
                        std::to_string(b.size() - PayloadTrailerSize) + ")";
               }},
        Damage{"AChainThatRunsIntoTheTrailer",
               [](PayloadWriter& p) {
                 p.WaitKey();
                 // Two records exist but the trailer will say three. The place returned is the end
                 // of the second, where record 2 should start and the trailer stands instead.
                 ++p.recordCount;
                 return Here(p);
               },
               Nothing, "record 2", Said("the chain reaches the trailer after 2 of 3 records")},
        Damage{"ANameThatLeavesTheDirectory",
               [](PayloadWriter& p) {
                 int64_t at = Here(p);
                 p.File('F', 0x0E40, 0x2241, "../evil", Compress(std::string("evil\n")));
                 return at;
               },
               Nothing, "record 1",
               Said("file name \"../evil\": the name leads out of the directory "
                    "(\"..\")")},
        Damage{"AShortScreenImage",
               [](PayloadWriter& p) {
                 int64_t at = Here(p);
                 // Two bytes short of the 4000 a screen needs. The stream itself unpacks without
                 // an error, so only the decoded length gives it away.
                 p.ScreenImage(Compress(std::vector<uint8_t>(3998, 7)));
                 return at;
               },
               Nothing, "record 1", Said("screen image decodes to 3998 bytes, not 4000")},
        Damage{"AChainThatEndsBeforeTheTrailer",
               [](PayloadWriter& p) {
                 p.WaitKey();
                 // Taken between the two records: the trailer will count two, the first text and
                 // the key before this place, so the chain ends here and the third record's 8
                 // header bytes are left over.
                 int64_t at = Here(p);
                 p.WaitKey();
                 --p.recordCount;
                 return at;
               },
               Nothing, "end of chain",
               Said("the chain of 2 records ends 8 bytes before the trailer")}),
    NamedBy(&Damage::name));

// What zendrak extract -C DIR leaves in DIR, the stub's --extract DIR
// leaves too: the same files, bytes, modes and stamps, the same lines.
TEST(InstallerOptions, ExtractWritesTheFilesLikeZendrakExtract) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  EveryKind(p);
  std::string installer = WriteStubInstaller(dir, p.Finish());
  CommandResult tool =
      RunCommand({BinPath("zendrak"), "extract", installer, "-C", dir / "by-tool"});
  // None of the three directories in this path exists yet, so the stub has to create the parents
  // too.
  CommandResult stub = RunCommand({installer, "--extract", dir / "new/by/stub"}, dir.path);
  ASSERT_EQ(tool.exitCode, 0) << tool.err;
  EXPECT_EQ(stub.exitCode, ExitDone) << stub.err;
  EXPECT_EQ(stub.out, tool.out);
  EXPECT_EQ(stub.err, "");
  // Prints name, mode, size and modification time of each regular file, then their checksums. Both
  // parts are sorted in the C locale because find gives the files in the order of the directory,
  // which may differ between two equal trees.
  auto listing = [](const std::string& d) {
    return RunCommand(
               {"/bin/sh", "-c",
                "cd '" + d +
                    "' && find . -type f -exec stat -c '%n %a %s %Y' {} + | LC_ALL=C sort && "
                    "find . -type f -exec md5sum {} + | LC_ALL=C sort"})
        .out;
  };
  EXPECT_EQ(listing(dir / "new/by/stub"), listing(dir / "by-tool"));
  // Two empty listings would be equal as well; this shows that files were really found, one in a
  // subdirectory among them.
  EXPECT_NE(listing(dir / "new/by/stub").find("./doc/MANUAL.TXT"), std::string::npos);
  // Nothing ran, nothing else was written.
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir.path}).out, "by-tool\nnew\nsetup\n");
}

// "unsafe": a name that leads out of the directory; "damaged": a size past
// the end of the payload.
class InstallerExtractRefuses : public testing::TestWithParam<std::string> {};

// The first record is a sound file and the second is the bad one. An extraction that checked each
// record only as it came to it would leave GOOD behind, so the test wants the output directory not
// even created.
TEST_P(InstallerExtractRefuses, ExtractWritesNothingFromADamagedOrUnsafeInstaller) {
  const std::string& damage = GetParam();
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "GOOD", Compress(std::string("good\n")));
  int64_t last = Here(p);
  p.File('F', 0x0E40, 0x2241, damage == "unsafe" ? "../evil" : "LAST",
         Compress(std::string("evil\n")));
  std::vector<uint8_t> bytes = p.Finish();
  // The record's body is much shorter than 1000 bytes, so the claimed size passes the trailer,
  // which ends the payload right behind it.
  if (damage == "damaged") SetSize(bytes, last, 1000);
  std::string installer = WriteStubInstaller(dir, bytes);
  CommandResult r = RunCommand({installer, "--extract", dir / "out"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitFailed) << damage;
  EXPECT_EQ(r.out, "") << damage;
  EXPECT_NE(r.err.find(": record 1 at offset "), std::string::npos) << r.err;
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir.path}).out, "setup\n") << damage;
}

INSTANTIATE_TEST_SUITE_P(Installers, InstallerExtractRefuses, testing::Values("unsafe", "damaged"),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param; });

// A directory or link of the manifest whose name leads out of DIR: refused
// before anything is written, in the words of zendrak extract, which has
// its check refuse it; --check refuses it alike.
struct UnsafeItem {
  const char* name;
  // The second group holds directories and the third links; each case fills just one of them, so
  // the refusal can only come from that item.
  ManifestPlan items;
  std::string refusal;
};

void PrintTo(const UnsafeItem& c, std::ostream* os) { *os << c.name; }

class InstallerExtractItems : public testing::TestWithParam<UnsafeItem> {};

TEST_P(InstallerExtractItems, AreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "GOOD", Compress(std::string("good\n")));
  // The manifest is put in after the payload is finished, and the one file record stays sound, so
  // the name in the manifest is the only reason to refuse.
  std::string installer = WriteStubInstaller(dir, WithManifest(p.Finish(), GetParam().items));
  CommandResult tool =
      RunCommand({BinPath("zendrak"), "extract", installer, "-C", dir / "by-tool"});
  CommandResult stub = RunCommand({installer, "--extract", dir / "out"}, dir.path);
  std::string refusal = installer + ": " + GetParam().refusal + "\n";
  EXPECT_EQ(tool.exitCode, 1);
  // The tool adds a second line of its own behind the problem, while the stub prints the problem
  // alone. The first line must be the same in both, and --check below must print it too.
  EXPECT_EQ(tool.err, refusal + installer + ": not sound; nothing extracted\n");
  EXPECT_EQ(stub.exitCode, ExitFailed);
  EXPECT_EQ(stub.out, "");
  EXPECT_EQ(stub.err, refusal);
  // Neither program may have created its output directory, so the refusal came before the first
  // write.
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", dir.path}).out, "setup\n");
  CommandResult check = RunCommand({installer, "--check"}, dir.path);
  EXPECT_EQ(check.exitCode, ExitFailed);
  EXPECT_EQ(check.err, refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InstallerExtractItems,
    testing::Values(
        UnsafeItem{
            "ADirectoryUp",
            {{}, {{1, "../up", 0755, 0x0E40, 0x2241}}, {}, {}, {}},
            "directory \"../up\": refusing the name: the name leads out of the directory (\"..\")"},
        UnsafeItem{"AnAbsoluteDirectory",
                   {{}, {{0, "/abs", 0755, 0x0E40, 0x2241}}, {}, {}, {}},
                   "directory \"/abs\": refusing the name: the name is an absolute path"},
        UnsafeItem{
            "ALinkUp",
            {{}, {}, {{0, "a/../../b", "GOOD", 0x0E40, 0x2241}}, {}, {}},
            "link \"a/../../b\": refusing the name: the name leads out of the directory (\"..\")"}),
    NamedBy(&UnsafeItem::name));

// A link inside DIR that leads elsewhere is never followed.
TEST(InstallerOptions, ExtractNeverWritesThroughALink) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "sub/FILE", Compress(std::string("file\n")));
  std::string installer = WriteStubInstaller(dir, p.Finish());
  std::filesystem::create_directories(dir / "out");
  std::filesystem::create_directories(dir / "elsewhere");
  // Puts the link exactly where the extraction needs the directory sub, and its target exists and
  // can be written. Following it would succeed without an error, so only a refusal to walk through
  // links makes the run fail.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out/sub");
  CommandResult r = RunCommand({installer, "--extract", dir / "out"}, dir.path);
  EXPECT_EQ(r.exitCode, ExitFailed);
  // The link is treated as something that is no directory, hence the system's text for ENOTDIR,
  // although a directory stands behind it.
  EXPECT_EQ(r.err, "ERROR! Can't write file sub/FILE: Not a directory\n");
  EXPECT_FALSE(FileExists(dir / "elsewhere/FILE"));
}

}  // namespace

// Building from a script: the errors that need the named files, where
// relative paths start, and what ends up in the records.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/support/fixtures.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/dos_stamp.h"
#include "tools/payload_check.h"

namespace {

// Builds installers from small scripts and source files in a temporary directory, then checks
// errors, warnings and the records read back. Most tests call BuildInstaller directly with these
// 64 filler bytes as the stub; the others run the zendrak command and look at exit codes, messages
// and the files left behind. Source files must exist with their modes and times before the build
// starts, since its messages and records depend on them. Expected messages contain the path of the
// temporary directory, so the tables leave it out and the tests add it.
const std::vector<uint8_t> Stub(64, 0x90);

// The script goes to disk and is also passed as text. Its path is the prefix of messages and the
// place where relative names start.
BuildResult Build(const TempDir& dir, const std::string& script) {
  WriteText(dir / "t.zds", script);
  return BuildInstaller(dir / "t.zds", script, Stub);
}

// Sets access and modification time alike, to a whole second. A failed ASSERT leaves just this
// helper, not the test that called it.
void SetMtime(const std::string& path, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// In scripts and messages "@" stands for the directory of the script.
struct NamedFileCase {
  const char* label;
  std::string script;
  std::string error;
  bool plain = false;  // built with --plain
};

void PrintTo(const NamedFileCase& c, std::ostream* os) { *os << c.label; }

const std::vector<NamedFileCase> NamedFileCases = {
    {"a missing screen", "wait\nscreen \"nope.txt\"",
     "@/t.zds:2:8: cannot read \"nope.txt\" (@/nope.txt): No such file or directory"},
    {"a missing file", "file \"nope\" \"X\"",
     "@/t.zds:1:6: cannot read \"nope\" (@/nope): No such file or directory"},
    {"a missing file named absolute", "file \"@/nope\" \"X\"",
     "@/t.zds:1:6: cannot read \"@/nope\": No such file or directory"},
    {"a directory as source", "file \"adir\" \"X\"",
     "@/t.zds:1:6: cannot read \"adir\" (@/adir): is a directory"},
    {"a pipe as source", "file \"pipe\" \"X\"",
     "@/t.zds:1:6: cannot read \"pipe\" (@/pipe): is not a regular file"},
    {"an unknown screen type", "screen \"a.doc\"",
     "@/t.zds:1:8: unknown screen type \".doc\" (use .bin, .scr, .txt or .ans)"},
    {"a screen without extension", "screen \"adir/a\"",
     "@/t.zds:1:8: unknown screen type \"\" (use .bin, .scr, .txt or .ans)"},
    {"a raw screen of the wrong size", "screen \"small.bin\"",
     "@/t.zds:1:8: small.bin: a raw screen image must be exactly 4000 bytes, this one has 3"},
    {"a text screen too wide", "screen \"wide.txt\"",
     "@/t.zds:1:8: wide.txt:2:81: line longer than 80 columns"},
    {"attr for ANSI art", "screen \"art.ans\" attr=0x1F",
     "@/t.zds:1:1: attr= applies to .txt screens only"},
    {"a modification time before 1980", "file \"old.dat\" \"OLD\"",
     "@/t.zds:1:6: modification time of \"old.dat\" (1979-12-31 12:00:00) is outside 1980..2107; "
     "give it with "
     "stamp=\"YYYY-MM-DD HH:MM:SS\""},
    {"an empty script", "# nothing\n\n", "@/t.zds: the script has no records"},
    {"a parse error", "wait\nwait 1", "@/t.zds:2:6: unexpected \"1\""},
    // A licence is refused at its statement, with the place in its file.
    {"a licence character without a CP437 form", "license \"euro.txt\"\nwait",
     "@/t.zds:1:9: euro.txt:2:9: character U+20AC has no CP437 form"},
    {"a licence that is no text", "license \"zero.txt\"\nwait",
     "@/t.zds:1:9: zero.txt:1:2: a zero byte: the licence must be a text file"},
    {"an empty licence", "license \"empty.txt\"\nwait",
     "@/t.zds:1:9: empty.txt: the licence is empty"},
    {"a licence after the last record", "wait\nlicense \"ok.txt\"",
     "@/t.zds:2:1: license after the last record: nothing follows it"},
    {"a bar after the last record", "wait\nprogress 0 0 7 5",
     "@/t.zds:2:1: progress after the last record: nothing follows it"},
    // What travels in the manifest has no place without it.
    {"a licence with --plain", "wait\n license \"ok.txt\"\nwait",
     "@/t.zds:2:2: license needs the installer's manifest, which --plain leaves out: a plain "
     "installer has no place for a licence",
     true},
    {"a log name with --plain", "wait\n log-name \"product\"\nwait",
     "@/t.zds:2:2: log-name needs the installer's manifest, which --plain leaves out: a plain "
     "installer keeps no install log",
     true},
};

class ScriptBuildNamedFiles : public testing::TestWithParam<NamedFileCase> {};

// All the source files are made for each case, though a case names one at most. The error must
// match to the last character, and a failed build must hand back no installer bytes.
TEST_P(ScriptBuildNamedFiles, ErrorsAboutNamedFiles) {
  const NamedFileCase& k = GetParam();
  TempDir dir;
  WriteText(dir / "small.bin", "abc");
  WriteText(dir / "wide.txt", "ok\n" + std::string(81, 'x') + "\n");
  WriteText(dir / "art.ans", "A");
  // "price 5 " takes eight columns, which puts the euro sign at 2:9. Its three bytes are one
  // character.
  WriteText(dir / "euro.txt", "ok\nprice 5 \xE2\x82\xAC\n");
  // The length is given because a plain literal would end at the zero byte and lose the part under
  // test.
  WriteText(dir / "zero.txt", std::string("a\0b", 3));
  WriteText(dir / "empty.txt", "");
  WriteText(dir / "ok.txt", "terms\n");
  WriteText(dir / "old.dat", "old");
  // Local time, because the expected message shows the time as 12:00:00 on the local clock. It is
  // one day short of the earliest year allowed.
  SetMtime(dir / "old.dat", LocalTime(1979, 12, 31, 12, 0, 0));
  mkdir((dir / "adir").c_str(), 0755);
  // Opening a pipe for reading normally waits for a writer, and none comes here. The build has to
  // refuse it by its file type, or the test would hang.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  BuildOptions options;
  options.plain = k.plain;
  // The script needs the replacement too: one case names its source by an absolute path. Its
  // message then has no second path in brackets.
  std::string script = Replace(k.script, "@", dir.path);
  WriteText(dir / "t.zds", script);
  BuildResult r = BuildInstaller(dir / "t.zds", script, Stub, options);
  EXPECT_FALSE(r.ok) << k.label;
  EXPECT_EQ(r.error, Replace(k.error, "@", dir.path)) << k.label;
  EXPECT_TRUE(r.installer.empty()) << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptBuildNamedFiles, testing::ValuesIn(NamedFileCases),
                         NamedBy(&NamedFileCase::label));

// The script lies in sub/ and names its sources from there, so "../old.dat" climbs out of that
// directory. Seven statements give seven records, in the order of the script, which is what the
// indexes below rely on.
TEST(ScriptBuild, RecordsFromTheScript) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  mkdir((dir / "sub/data").c_str(), 0755);
  WriteText(dir / "sub/data/a.txt", "contents of a");
  WriteText(dir / "sub/work.txt", "Work\n");
  WriteText(dir / "sub/title.ans", "\x1b[1;44mT");
  WriteText(dir / "old.dat", "old");
  // The odd second is deliberate: a DOS time counts seconds in twos, so 11 comes back as 10.
  SetMtime(dir / "sub/data/a.txt", LocalTime(2001, 7, 8, 9, 10, 11));
  SetMtime(dir / "old.dat", LocalTime(1979, 12, 31, 12, 0, 0));
  const std::string script =
      "screen \"title.ans\"\n"
      "screen \"work.txt\" attr=0x1F\n"
      "text 7 23 0x0F \"Go\" pad\n"
      "file \"data/a.txt\" \"A.TXT\" kind=Q\n"
      "file-if-missing \"../old.dat\" \"OLD.DAT\" stamp=\"1997-02-01 01:50:00\"\n"
      "probe \"ABCDEFGHIJKLM\"\n"
      "run \"SETUP\"\n";
  WriteText(dir / "sub/t.zds", script);
  BuildResult r = BuildInstaller(dir / "sub/t.zds", script, Stub);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  // The probe is the sixth line and its name starts at column 7. The name has 13 letters, one over
  // the limit; the build only warns, and the record keeps all 13.
  EXPECT_EQ(r.warnings[0], dir / "sub/t.zds" +
                               ":6:7: warning: probe name longer than 12 characters: the installer "
                               "uses the first 12");
  EXPECT_EQ(r.recordCount, 7);
  // std::equal reads as many bytes as the stub has, so the installer must be at least that long.
  ASSERT_GE(r.installer.size(), Stub.size());
  EXPECT_TRUE(std::equal(Stub.begin(), Stub.end(), r.installer.begin()));

  PayloadReport p = CheckPayload(r.installer.data(), r.installer.size());
  // The checks below use the decoded manifest and records, so an unsound payload ends the test
  // here.
  ASSERT_TRUE(p.sound) << FormatNote("i", p.problem);
  // The manifest stands between the stub and the records: of version 2,
  // a Records section alone, and each file's size and checksum as
  // installed.
  EXPECT_EQ(p.manifest.version, ManifestVersion);
  // 64 is the size of the stub. One section entry and seven record entries are counted, so a
  // further section in the manifest would move the start of the payload and fail here.
  EXPECT_EQ(p.trailer.payloadStart, 64 + ManifestHeaderSize + ManifestSectionEntrySize +
                                        7 * ManifestRecordSize + ManifestFooterSize);
  // Must stop the test on a mismatch, because the records are indexed up to 6 from here on.
  ASSERT_EQ(p.records.size(), 7u);
  EXPECT_EQ(p.records[0].kind, RecordKind::ScreenImage);
  EXPECT_EQ(p.records[1].kind, RecordKind::ScreenImage);
  // `pad` fills the two letters with 65 blanks to 67 characters. The size in the header is 71,
  // four more than the text.
  EXPECT_EQ(p.records[2].text, "Go" + std::string(65, ' '));
  EXPECT_EQ(p.records[2].header.size, 71);
  EXPECT_EQ(p.records[3].header.kind, 'Q');
  EXPECT_EQ(p.records[3].text, "A.TXT");
  EXPECT_EQ(p.records[3].decodedSize, 13u);
  EXPECT_EQ(p.records[3].entry.flags, ManifestModeGiven | ManifestDecodedKnown);
  EXPECT_EQ(p.records[3].entry.decodedSize, 13u);
  // The checksum covers the 13 bytes of the source as they will be installed, not the form in
  // which the record stores them.
  EXPECT_EQ(p.records[3].entry.decodedHash,
            Xxh64(reinterpret_cast<const uint8_t*>("contents of a"), 13));
  EXPECT_EQ(p.records[4].entry.decodedHash, Xxh64(reinterpret_cast<const uint8_t*>("old"), 3))
      << "a FileIfMissing file too";
  EXPECT_EQ(p.records[0].entry.flags, 0) << "a screen has no file's data";
  EXPECT_EQ(p.records[0].entry.group, ManifestNoGroup);
  // The source's modification time, seconds rounded down to even.
  EXPECT_EQ(FormatDosStamp(p.records[3].stamp), "2001-07-08 09:10:10");
  // stamp= spares a source whose own time has no DOS form.
  EXPECT_EQ(p.records[4].header.kind, '+');
  // A DOS time packs hours from bit 11, minutes from bit 5 and halved seconds below. For 01:50:00
  // that is 0x0800 + 50 * 32 (0x0640) = 0x0E40.
  EXPECT_EQ(p.records[4].stamp.time, 0x0E40);
  // A DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below. For
  // 1997-02-01 that is 17 * 512 (0x2200) + 0x40 + 1 = 0x2241.
  EXPECT_EQ(p.records[4].stamp.date, 0x2241);
  EXPECT_EQ(p.records[5].text, "ABCDEFGHIJKLM");
  EXPECT_EQ(p.records[6].text, "SETUP");
}

// A script named relative to the current directory: the path tried is
// shown in full, as the files are looked for beside the script.
TEST(ScriptBuild, AMissingFileIsNamedWhereItWasLookedFor) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  WriteText(dir / "sub/t.zds", "file \"files/a\" \"A\"\n");
  // Runs in the temporary directory, so the script can be named relative to it. The message keeps
  // the script's name as typed and gives the missing file's full path, with sub/ in it.
  CommandResult r = RunCommand({BinPath("zendrak"), "build", "sub/t.zds", "-o", "x"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "sub/t.zds:1:6: cannot read \"files/a\" (" + dir / "sub/files/a" +
                       "): No such file or directory\n");
}

struct BuildWarningCase {
  const char* name;
  std::string script;
  std::vector<std::string> warnings;  // after "t.zds:"
  // Selects a build without the manifest, which changes how an installed program gets its execute
  // bit and so which warnings apply.
  bool plain = false;
};

void PrintTo(const BuildWarningCase& c, std::ostream* os) { *os << c.name; }

class ScriptBuildWarns : public testing::TestWithParam<BuildWarningCase> {};

// Each case gets the same set of files and picks from it by script. The build must succeed in
// spite of its warnings.
TEST_P(ScriptBuildWarns, AndStillBuilds) {
  TempDir dir;
  // The mode is set by chmod because, unlike the mode given when a file is created, it is not
  // reduced by the umask.
  auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
    WriteText(dir / name, text);
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  };
  // Just the second line ends in CR LF, so a check that looked beyond the first line would warn
  // about this file by mistake.
  write("unix.sh", "#!/bin/sh\necho hi\r\n", 0755);
  write("dos.sh", "#!/bin/sh\r\necho hi\r\n", 0755);
  // CR LF on the first line but no "#!": this is no script, so the line end is no reason to warn.
  write("data", "\r\n", 0755);
  write("plain.sh", "#!/bin/sh\necho hi\n", 0644);
  write("text", "echo hi\n", 0755);
  // The literal is split after \x7f because a hex escape takes as many hex digits as follow, and
  // the E of ELF is one.
  write("program",
        "\x7f"
        "ELF\x02\x01\x01",
        0644);
  write("owners", "#!/bin/sh\n", 0055);
  mkdir((dir / "tree").c_str(), 0755);
  write("tree/setup", "#!/bin/sh\r\n", 0755);
  write("tree/readme", "#!/bin/sh\n", 0644);
  BuildOptions options;
  options.plain = GetParam().plain;
  WriteText(dir / "t.zds", GetParam().script);
  BuildResult r = BuildInstaller(dir / "t.zds", GetParam().script, Stub, options);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> expected;
  for (const std::string& w : GetParam().warnings) expected.push_back(dir / "t.zds:" + w);
  // Comparing the whole list makes an unexpected extra warning fail as well; an empty list means
  // that none may appear.
  EXPECT_EQ(r.warnings, expected);
}

// The common end of several expected messages. The part before it is wrapped in std::string at
// each use, since two character arrays cannot be joined with +.
const char NoExecuteBit[] = " has no execute bit: it cannot be started (chmod +x it)";
// Applies to --plain builds, where the first bytes decide. "text" is warned about in spite of its
// mode 0755, while "plain.sh" with mode 0644 is not, as it begins with "#!".
const char NotAProgram[] =
    ", which begins with neither \"#!\" nor the ELF magic: built with --plain, the installer "
    "gives it no execute bit, so it cannot be started";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBuildWarns,
    testing::Values(
        BuildWarningCase{"ConfirmBeforeMark",
                         "confirm 0 0 7 \"x\"\nmark\nconfirm 0 0 7 \"y\"\n",
                         {"1:1: warning: ConfirmDir before any ResumeMark: Space there restarts "
                          "the chain at its first record"}},
        BuildWarningCase{"ConfirmAfterMark", "mark\nconfirm 0 0 7 \"x\"\n", {}},
        BuildWarningCase{"RunOfAScriptWithCrLf",
                         "file \"dos.sh\" \"SETUP\"\nrun \"SETUP -q\"\n",
                         {"2:5: warning: \"SETUP\" is installed from \"dos.sh\", whose first line "
                          "ends in CR LF: it "
                          "cannot be started (save it with LF line ends)"}},
        BuildWarningCase{"RunWithDotSlash",
                         "file-if-missing \"dos.sh\" \"go\"\nrun \"./go\"\n",
                         {"2:5: warning: \"go\" is installed from \"dos.sh\", whose first line "
                          "ends in CR LF: it "
                          "cannot be started (save it with LF line ends)"}},
        BuildWarningCase{
            "OnlyTheFirstLineCounts", "file \"unix.sh\" \"SETUP\"\nrun \"SETUP\"\n", {}},
        BuildWarningCase{"OnlyScripts", "file \"data\" \"SETUP\"\nrun \"SETUP\"\n", {}},
        BuildWarningCase{"TheLastFileOfThatNameCounts",
                         "file \"dos.sh\" \"SETUP\"\nfile \"unix.sh\" \"SETUP\"\nrun \"SETUP\"\n",
                         {}},
        BuildWarningCase{
            "AProgramTheScriptDoesNotInstall", "file \"dos.sh\" \"SETUP\"\nrun \"OTHER\"\n", {}},
        BuildWarningCase{"AProgramOfATree",
                         "tree \"tree\" \"app/\"\nrun \"app/setup\"\n",
                         {"2:5: warning: \"app/setup\" is installed from \"tree/setup\", whose "
                          "first line ends in CR "
                          "LF: it cannot be started (save it with LF line ends)"}},
        // The manifest carries the source's bits: they decide.
        BuildWarningCase{"AFileWithoutExecuteBits",
                         "file \"plain.sh\" \"SETUP\"\nrun \"SETUP\"\n",
                         {std::string("2:5: warning: \"SETUP\" is installed from \"plain.sh\", "
                                      "whose mode 0644") +
                          NoExecuteBit}},
        BuildWarningCase{"AFileWithoutExecuteBitsRunWithArguments",
                         "text 0 0 7 \"\"\nfile \"plain.sh\" \"SETUP\"\n\nrun  \"SETUP -q x\"\n",
                         {std::string("4:6: warning: \"SETUP\" is installed from \"plain.sh\", "
                                      "whose mode 0644") +
                          NoExecuteBit}},
        BuildWarningCase{"OnlyTheOwnersBitCounts",
                         "file \"owners\" \"SETUP\"\nrun \"SETUP\"\n",
                         {std::string("2:5: warning: \"SETUP\" is installed from \"owners\", "
                                      "whose mode 0055") +
                          NoExecuteBit}},
        BuildWarningCase{"AnExecutableFile", "file \"text\" \"SETUP\"\nrun \"SETUP -q\"\n", {}},
        BuildWarningCase{
            "ANonExecutableFileThatIsNotRun", "file \"plain.sh\" \"SETUP\"\nrun \"OTHER\"\n", {}},
        BuildWarningCase{"ATreeFileWithoutExecuteBits",
                         "tree \"tree\"\nrun \"readme\"\n",
                         {std::string("2:5: warning: \"readme\" is installed from "
                                      "\"tree/readme\", whose mode 0644") +
                          NoExecuteBit}},
        // Without a manifest the installer judges the first bytes, not the bits.
        BuildWarningCase{"PlainAScriptWithoutExecuteBits",
                         "file \"plain.sh\" \"SETUP\"\nrun \"SETUP\"\n",
                         {},
                         true},
        BuildWarningCase{"PlainAProgramWithoutExecuteBits",
                         "file \"program\" \"SETUP\"\nrun \"SETUP\"\n",
                         {},
                         true},
        BuildWarningCase{
            "PlainAnExecutableTextFile",
            "file \"text\" \"SETUP\"\nrun \"SETUP -q\"\n",
            {std::string("2:5: warning: \"SETUP\" is installed from \"text\"") + NotAProgram},
            true}),
    NamedBy(&BuildWarningCase::name));

TEST(ScriptBuild, ArtBelowTheScreenIsDroppedWithAWarning) {
  TempDir dir;
  std::string art;
  // 26 line ends put the final "x" on row 27, and the last "line" on row 26. Both are below the 25
  // rows of the screen, yet one warning covers them.
  for (int r = 0; r < 26; ++r) art += "line\r\n";
  WriteText(dir / "tall.ans", art + "x");
  BuildResult r = Build(dir, "screen \"tall.ans\"\n");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0],
            dir / "t.zds" + ":1:8: warning: \"tall.ans\" draws below row 25; that part is dropped");
}

TEST(ScriptBuild, CommandLeavesNoOutputBehindOnFailure) {
  TempDir dir;
  WriteText(dir / "bad.zds", "wait\nscreen \"missing.ans\"\n");
  // Stands for the result of an earlier build. It must survive the failed one byte for byte, so
  // the output may not be emptied before the build has succeeded.
  WriteText(dir / "out", "previous installer");
  CommandResult r = RunCommand({BinPath("zendrak"), "build", dir / "bad.zds", "-o", dir / "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, dir / "bad.zds" + ":2:8: cannot read \"missing.ans\" (" + dir / "missing.ans" +
                       "): No such file or directory\n");
  EXPECT_EQ(ReadBytes(dir / "out"),
            std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'i', 'n', 's', 't',
                                  'a', 'l', 'l', 'e', 'r'}));

  WriteText(dir / "good.zds", "wait\n");
  // The script is good this time, so the error can come only from the output path. The message
  // names that path and no place in the script.
  r = RunCommand({BinPath("zendrak"), "build", dir / "good.zds", "-o", dir / "no/such/dir/out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, dir / "no/such/dir/out" + ": cannot write: No such file or directory\n");

  r = RunCommand(
      {BinPath("zendrak"), "build", dir / "good.zds", "-o", dir / "x", "--stub", dir / "nostub"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            dir / "nostub" + ": cannot read the installer stub: No such file or directory\n");
  // A missing stub must be noticed without leaving an output file. This also makes sure that the x
  // found after the next build comes from that build.
  EXPECT_FALSE(FileExists(dir / "x"));

  // Only the output itself appears: no temporary file stays beside it.
  r = RunCommand({BinPath("zendrak"), "build", dir / "good.zds", "-o", dir / "x", "--stub",
                  BinPath("zendrak-stub")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / "x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // ls -A lists names that begin with a dot too, so a hidden temporary file would show up. "out"
  // is the file written at the start of the test.
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "ls -A " + dir.path}).out, "bad.zds\ngood.zds\nout\nx\n");
}

// A build that a signal ends takes its temporary file with it. The source
// is large enough (sparse, 1.5 GB) that the build is still running when the
// signal comes, however fast the machine.
TEST(ScriptBuild, ASignalDuringABuildLeavesNothingBehind) {
  TempDir dir;
  WriteText(dir / "huge", "");
  // 1500 << 20 is 1,572,864,000 bytes. truncate extends the empty file without writing data, so it
  // reads as zeros and needs hardly any disk space.
  ASSERT_EQ(truncate((dir / "huge").c_str(), 1500LL << 20), 0);
  WriteText(dir / "t.zds", "file \"huge\" \"HUGE\"\n");
  // The shell starts the build in the background and polls until the temporary file shows up
  // beside the output. Only then does it send the signal, so there really is something to remove.
  // The wait after it collects the status and holds back the listing below until the build has
  // ended.
  std::string command = "cd " + dir.path + " && { " + BinPath("zendrak") +
                        " build t.zds -o out & pid=$!; "
                        "while ! ls -A | grep -q '^out.zdk-'; do sleep 0.01; done; "
                        "kill -TERM $pid; wait $pid; echo status $?; }";
  CommandResult r = RunCommand({"/bin/sh", "-c", command});
  // A shell reports a process ended by a signal as 128 plus its number: 128 + 15 for SIGTERM is
  // 143. A build that finished before the signal would give a different status.
  EXPECT_EQ(r.out, "status 143\n") << r.err;
  // The two inputs alone remain: neither a finished output nor the temporary file.
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "ls -A " + dir.path}).out, "huge\nt.zds\n");
}

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string usage;  // the usage line shown
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

// Exit code 2 means a wrong command line and 0 help that was asked for; failed builds in the tests
// above exit with 1. Without a known command the general usage is shown, otherwise that of the
// command. The files named here need not exist, since the arguments are refused first.
const std::vector<UsageCase> UsageCases = {
    {"no command", {}, 2, "usage: zendrak COMMAND"},
    {"help", {"--help"}, 0, "usage: zendrak COMMAND"},
    {"an unknown command", {"frobnicate"}, 2, "usage: zendrak COMMAND"},
    {"build without a script", {"build"}, 2, "usage: zendrak build SCRIPT"},
    {"build without an output", {"build", "a.zds"}, 2, "usage: zendrak build SCRIPT"},
    {"build with -o and no name", {"build", "a.zds", "-o"}, 2, "usage: zendrak build SCRIPT"},
    {"build with an unknown option",
     {"build", "a.zds", "-o", "x", "--bogus"},
     2,
     "usage: zendrak build SCRIPT"},
    {"list without an installer", {"list"}, 2, "usage: zendrak list INSTALLER"},
    {"extract with -C and no directory",
     {"extract", "a", "-C"},
     2,
     "usage: zendrak extract INSTALLER"},
};

class ScriptBuildUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ScriptBuildUsage, Usage) {
  const UsageCase& k = GetParam();
  std::vector<std::string> argv = {BinPath("zendrak")};
  argv.insert(argv.end(), k.args.begin(), k.args.end());
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, k.exitCode) << testing::PrintToString(k.args);
  // Both streams are searched together, so a case does not say which one carries the usage. The
  // text is only the beginning of the usage line, which leaves the options after it free to
  // change.
  EXPECT_NE((r.out + r.err).find(k.usage), std::string::npos) << testing::PrintToString(k.args);
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptBuildUsage, testing::ValuesIn(UsageCases),
                         NamedBy(&UsageCase::label));

}  // namespace

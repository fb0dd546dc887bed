// An installer with a manifest, run headless, on a terminal and unattended
// by the real stub: one flipped byte in any region of a record or of the
// manifest stops the run as corrupt before anything of the chain is shown
// or written, and `check` and the stub's --check name the place; the
// aarch64 stub, under qemu-aarch64, alike for a byte of each part. Installers
// without one, built with --plain or put together byte by byte as another
// maker would, run as they always did.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "format/manifest_format.h"
#include "tests/support/aarch64_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_run.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/payload_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string BigText() {
  std::string s;
  for (int i = 0; s.size() < 40000; ++i)
    s += "line " + std::to_string(i * 7919 % 1000) + " of the manual\n";
  return s;
}

// A target where A.TXT holds the older file and C.TXT is there.
void Before(const std::string& target) {
  mkdir(target.c_str(), 0755);
  WriteText(target + "/A.TXT", "older A\n");
  WriteText(target + "/C.TXT", "older C\n");
}

// Nothing of the chain was written: the target as it stood before, no file
// under any other name, no temporary file.
void ExpectUntouched(const std::string& target) {
  EXPECT_EQ(ReadText(target + "/A.TXT"), "older A\n");
  EXPECT_EQ(ReadText(target + "/C.TXT"), "older C\n");
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", target}).out, "A.TXT\nC.TXT\n");
}

// A text, a screen, two files, a FileIfMissing file; the first replaces an
// older file, the last is kept.
struct Fixture {
  TempDir dir;
  Bytes installer;
  PayloadReport report;
  std::string path;

  explicit Fixture(bool plain = false, const std::string& stub = BinPath("zendrak-stub")) {
    WriteText(dir / "s.txt", "Screen\n");
    WriteText(dir / "a.txt", BigText());
    WriteText(dir / "b.txt", "second file\n");
    WriteText(dir / "c.txt", "kept file\n");
    const std::string script =
        "text 0 1 7 \"Installing\"\n"
        "screen \"s.txt\"\n"
        "file \"a.txt\" \"A.TXT\" stamp=\"2001-01-01 00:00:00\"\n"
        "file \"b.txt\" \"B.TXT\" stamp=\"2001-01-01 00:00:00\"\n"
        "file-if-missing \"c.txt\" \"C.TXT\" stamp=\"2001-01-01 00:00:00\"\n";
    WriteText(dir / "t.zds", script);
    BuildOptions options;
    options.plain = plain;
    BuildResult r = BuildInstaller(dir / "t.zds", script, ReadBytes(stub), options);
    EXPECT_TRUE(r.ok) << r.error;
    installer = r.installer;
    report = CheckPayload(installer.data(), installer.size());
    EXPECT_TRUE(report.sound) << FormatNote("i", report.problem);
    path = dir / "inst";
  }

  const RecordInfo& Rec(int i) const { return report.records.at(static_cast<size_t>(i)); }

  // Runs `bytes` in a fresh target as it stood before.
  SimResult Run(const Bytes& bytes, const std::string& target) {
    WriteBytes(path, bytes);
    Before(target);
    return RunSim(path, {"--cwd", target});
  }
};

struct Damage {
  const char* label;
  std::function<int64_t(const Fixture&)> offset;  // of the byte to flip
  std::string checkWhere;  // the place `check` names, with %R for record offsets
  bool stubRuns = true;    // false: the byte is in the stub's code, which may then not run at all
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

int64_t Middle(int64_t from, int64_t size) { return from + size / 2; }

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      {"imageByte", [](const Fixture&) { return 4096; }, "image at offset 0", false},
      // The section headers at the stub's end, which no loader reads.
      {"imageLastByte", [](const Fixture& x) { return x.report.manifest.offset - 1; },
       "image at offset 0"},
      {"manifestBody", [](const Fixture& x) { return Middle(x.report.manifest.offset, 40); },
       "manifest"},
      {"manifestRecordTable",
       [](const Fixture& x) { return x.report.manifest.offset + 40 + 24 * 2 + 10; }, "manifest"},
      {"footerFirstMagic",
       [](const Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize; },
       "manifest"},
      {"footerSize",
       [](const Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize + 8; },
       "manifest"},
      {"footerChecksum", [](const Fixture& x) { return x.report.trailer.payloadStart - 9; },
       "manifest"},
      {"footerSecondMagic", [](const Fixture& x) { return x.report.trailer.payloadStart - 1; },
       "manifest"},
      {"textHeaderSize", [](const Fixture& x) { return x.Rec(0).offset + 3; }, "record 0"},
      {"textBody", [](const Fixture& x) { return x.Rec(0).offset + 8 + 5; }, "record 0"},
      {"screenHeaderKind", [](const Fixture& x) { return x.Rec(1).offset + 7; }, "record 1"},
      {"screenStream",
       [](const Fixture& x) { return Middle(x.Rec(1).dataOffset, x.Rec(1).dataSize); }, "record 1"},
      {"fileHeaderSize", [](const Fixture& x) { return x.Rec(2).offset + 4; }, "record 2"},
      {"fileHeaderKind", [](const Fixture& x) { return x.Rec(2).offset + 7; }, "record 2"},
      {"fileTime", [](const Fixture& x) { return x.Rec(2).offset + 8; }, "record 2"},
      {"fileDate", [](const Fixture& x) { return x.Rec(2).offset + 11; }, "record 2"},
      {"fileNameLength", [](const Fixture& x) { return x.Rec(2).offset + 12; }, "record 2"},
      {"fileName", [](const Fixture& x) { return x.Rec(2).offset + 13; }, "record 2"},
      {"fileStreamFirst", [](const Fixture& x) { return x.Rec(2).dataOffset; }, "record 2"},
      {"fileStreamMiddle",
       [](const Fixture& x) { return Middle(x.Rec(2).dataOffset, x.Rec(2).dataSize); }, "record 2"},
      {"fileStreamLast",
       [](const Fixture& x) { return x.Rec(2).dataOffset + x.Rec(2).dataSize - 1; }, "record 2"},
      {"secondFileStreamLast",
       [](const Fixture& x) { return x.Rec(3).dataOffset + x.Rec(3).dataSize - 1; }, "record 3"},
      // A file that is kept is never decoded: only a check up front reads
      // its stream.
      {"keptFileStream",
       [](const Fixture& x) { return Middle(x.Rec(4).dataOffset, x.Rec(4).dataSize); }, "record 4"},
  };
  return table;
}

using Argv = std::vector<std::string>;

// The stub itself on the damaged x.path, each command run through `run`
// (as it is, or under qemu-aarch64): --check names what zendrak check
// names; on a terminal nothing of the chain reaches it, not even for a
// moment; unattended, the run stops as on the terminal, the message on
// standard error, and no line says that anything was done.
void ExpectTheStubStops(const Fixture& x, const PayloadReport& report,
                        const std::function<Argv(const Argv&)>& run) {
  chmod(x.path.c_str(), 0755);
  CommandResult check = RunCommand(run({x.path, "--check"}), x.dir.path);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, FormatNote(x.path, report.problem) + "\n");
  CommandResult list = RunCommand(run({x.path, "--list"}), x.dir.path);
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(list.out, RunCommand({BinPath("zendrak"), "list", x.path}).out)
      << "the records up to the damage";
  EXPECT_EQ(list.err, check.err);

  std::string onTerminal = x.dir / "terminal";
  Before(onTerminal);
  TerminalRun terminal(run({x.path}), onTerminal);
  EXPECT_EQ(terminal.Finish(), ExitFailed);
  EXPECT_EQ(terminal.screen.Row(0), Corrupt(x.path)) << terminal.screen.Text();
  EXPECT_EQ(terminal.sent.find("Installing"), std::string::npos) << "the chain's first text";
  EXPECT_EQ(terminal.sent.find("Screen"), std::string::npos) << "the chain's screen";
  ExpectUntouched(onTerminal);

  std::string unattended = x.dir / "unattended";
  Before(unattended);
  CommandResult r = RunCommand(run({x.path, "--unattended"}), unattended);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Corrupt(x.path) + "\n");
  ExpectUntouched(unattended);
}

class FlippedByte : public testing::TestWithParam<Damage> {};

TEST_P(FlippedByte, StopsAsCorruptBeforeAnythingIsShownOrWritten) {
  Fixture x;
  Bytes bytes = x.installer;
  int64_t at = GetParam().offset(x);
  ASSERT_GE(at, 0);
  ASSERT_LT(at, static_cast<int64_t>(bytes.size()));
  bytes[static_cast<size_t>(at)] ^= 0x04;
  std::string target = x.dir / "target";
  SimResult r = x.Run(bytes, target);
  EXPECT_EQ(r.Row(0), Corrupt(x.path)) << r.out;
  EXPECT_EQ(r.exitCode, ExitFailed);
  ExpectUntouched(target);

  PayloadReport report = CheckPayload(bytes.data(), bytes.size());
  EXPECT_FALSE(report.sound);
  EXPECT_EQ(report.problem.where.rfind(GetParam().checkWhere, 0), 0u)
      << FormatNote("i", report.problem);
  if (GetParam().stubRuns) ExpectTheStubStops(x, report, [](Argv a) { return a; });
}

INSTANTIATE_TEST_SUITE_P(EveryRegion, FlippedByte, testing::ValuesIn(Damages()),
                         NamedBy(&Damage::label));

// The aarch64 stub under qemu-aarch64, on a row of each part: the image,
// the manifest's body and footer, and each kind of record.
class FlippedByteAarch64 : public testing::TestWithParam<Damage> {};

TEST_P(FlippedByteAarch64, StopsAsCorruptBeforeAnythingIsShownOrWritten) {
  SKIP_WITHOUT_AARCH64();
  Fixture x(false, Aarch64StubPath());
  Bytes bytes = x.installer;
  int64_t at = GetParam().offset(x);
  ASSERT_GE(at, 0);
  ASSERT_LT(at, static_cast<int64_t>(bytes.size()));
  bytes[static_cast<size_t>(at)] ^= 0x04;
  WriteBytes(x.path, bytes);
  PayloadReport report = CheckPayload(bytes.data(), bytes.size());
  EXPECT_FALSE(report.sound);
  EXPECT_EQ(report.problem.where.rfind(GetParam().checkWhere, 0), 0u)
      << FormatNote("i", report.problem);
  ExpectTheStubStops(x, report, UnderQemu);
}

std::vector<Damage> OneOfEachPart() {
  std::vector<Damage> rows;
  for (const Damage& d : Damages())
    for (const char* label : {"imageLastByte", "manifestBody", "footerChecksum", "textBody",
                              "screenStream", "fileName", "fileStreamMiddle", "keptFileStream"})
      if (std::string(d.label) == label) rows.push_back(d);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EachPart, FlippedByteAarch64, testing::ValuesIn(OneOfEachPart()),
                         NamedBy(&Damage::label));

// With a manifest or plain, as another maker's would be.
class ManifestInstallSound : public testing::TestWithParam<bool> {};

TEST_P(ManifestInstallSound, ASoundInstallerInstallsLikeThePlainOne) {
  bool plain = GetParam();
  Fixture x(plain);
  EXPECT_EQ(x.report.manifest.present, !plain);
  std::string target = x.dir / "target";
  SimResult r = x.Run(x.installer, target);
  EXPECT_EQ(r.Row(0), "Screen") << (plain ? "plain" : "manifest");
  EXPECT_EQ(Text(ReadBytes(target + "/A.TXT")), BigText());
  EXPECT_EQ(Text(ReadBytes(target + "/B.TXT")), "second file\n");
}

INSTANTIATE_TEST_SUITE_P(Installers, ManifestInstallSound, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "Plain" : "Manifest";
                         });

TEST(ManifestInstall, CheckNamesTheRecordAndTheBytesThatDiffer) {
  Fixture x;
  Bytes bytes = x.installer;
  const RecordInfo& a = x.Rec(2);
  bytes[static_cast<size_t>(a.dataOffset + 3)] ^= 1;
  PayloadReport r = CheckPayload(bytes.data(), bytes.size());
  EXPECT_EQ(FormatNote("i", r.problem), "i: record 2 at offset " + std::to_string(a.offset) +
                                            ": its stream (bytes " + std::to_string(a.dataOffset) +
                                            ".." + std::to_string(a.dataOffset + a.dataSize - 1) +
                                            ") does not match the manifest's checksum");
  bytes = x.installer;
  bytes[static_cast<size_t>(a.offset + 14)] ^= 1;
  r = CheckPayload(bytes.data(), bytes.size());
  EXPECT_EQ(FormatNote("i", r.problem),
            "i: record 2 at offset " + std::to_string(a.offset) +
                ": its header, time, date or name (bytes " + std::to_string(a.offset) + ".." +
                std::to_string(a.dataOffset - 1) + ") do not match the manifest's checksum");
}

// Another maker's installer: the layout written out by hand, no manifest.
TEST(ManifestInstall, AnInstallerPutTogetherByteByByteRunsAsBefore) {
  TempDir dir;
  Bytes f(300, 0xCC);  // someone's stub, ending in anything
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) f.push_back(static_cast<uint8_t>(b));
  };
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  uint32_t start = static_cast<uint32_t>(f.size());
  // '@' ShowText at 0,2: "Hi"
  put({'Z', 'D', 'K'});
  le32(6);
  put({'@', 0, 2, 7, 2, 'H', 'i'});
  // 'X' FileAlways "N.TXT", stamp 1997-02-01 01:50:00, literals "abc".
  put({'Z', 'D', 'K'});
  le32(4);
  put({'X', 0x40, 0x0E, 0x41, 0x22, 5, 'N', '.', 'T', 'X', 'T', 0x07, 'a', 'b', 'c'});
  le32(start);
  f.push_back(2), f.push_back(0);
  le32(start + 2);
  WriteBytes(dir / "inst", f);
  mkdir((dir / "t").c_str(), 0755);
  SimResult r = RunSim(dir / "inst", {"--cwd", dir / "t"});
  EXPECT_EQ(r.Row(2), "N.TXT") << "the file line covers the text in the same field";
  EXPECT_EQ(Text(ReadBytes(dir / "t/N.TXT")), "abc");
  PayloadReport p = CheckPayload(f.data(), f.size());
  EXPECT_TRUE(p.sound);
  EXPECT_FALSE(p.manifest.present);
}

}  // namespace

namespace {

// --- Names that leave the target -------------------------------------------

// A forged installer (every checksum fits) whose file record, directory or
// link of the manifest names a place outside the target directory: every
// mode refuses it as corrupt before anything of the chain is shown or
// written, the walks that only read with the place and the reason.
struct LeavingName {
  const char* label;
  std::string file;  // a file record's name, or empty
  ManifestPlan items;
  std::string why;  // the reason the walks give
};

void PrintTo(const LeavingName& c, std::ostream* os) { *os << c.label; }

class LeavingNames : public testing::TestWithParam<LeavingName> {};

TEST_P(LeavingNames, AreRefusedInEveryModeBeforeAnythingRuns) {
  const LeavingName& c = GetParam();
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "Shown first");
  p.File('F', 0x0E40, 0x2241, "GOOD", Compress(std::string("good\n")));
  // The name as a sound one of the same length, then put in.
  std::string stand = std::string(c.file.size(), 'x');
  if (!c.file.empty()) p.File('F', 0x0E40, 0x2241, stand, Compress(std::string("evil\n")));
  Bytes bytes = WithManifest(p.Finish(), c.items);
  ASSERT_FALSE(bytes.empty());
  std::string where;
  if (!c.file.empty()) {
    PayloadReport sound = CheckPayload(bytes.data(), bytes.size());
    const RecordInfo& evil = sound.records.at(2);
    std::copy(c.file.begin(), c.file.end(),
              bytes.begin() + evil.offset + RecordHeaderSize + FileBodyFixedSize);
    bytes = Resealed(bytes);
    where =
        "record 2 at offset " + std::to_string(evil.offset) + ": file name \"" + c.file + "\": ";
  } else {
    const bool link = c.items.directories.empty();
    where = std::string(link ? "link \"" : "directory \"") +
            (link ? c.items.links[0].name : c.items.directories[0].name) +
            "\": refusing the name: ";
  }
  std::string installer = WriteStubInstaller(dir, bytes);
  std::string refusal = installer + ": " + where + c.why + "\n";
  // Runs go into targets two levels down: what leads out lands beside them.
  std::string runs = dir / "runs/in";
  std::filesystem::create_directories(runs);
  auto target = [&](const std::string& name) {
    std::string t = runs + "/" + name;
    mkdir(t.c_str(), 0755);
    return t;
  };

  CommandResult check = RunCommand({installer, "--check"}, dir.path);
  EXPECT_EQ(check.exitCode, ExitFailed);
  EXPECT_EQ(check.err, refusal);
  CommandResult list = RunCommand({installer, "--list"}, dir.path);
  EXPECT_EQ(list.exitCode, ExitFailed);
  EXPECT_EQ(list.err, refusal);
  CommandResult extract = RunCommand({installer, "--extract", runs + "/extracted"}, dir.path);
  EXPECT_EQ(extract.exitCode, ExitFailed);
  EXPECT_EQ(extract.err, refusal);
  CommandResult tool = RunCommand({BinPath("zendrak"), "check", installer});
  EXPECT_EQ(tool.exitCode, 1);
  // Behind its warnings (a link to /etc/passwd is one).
  std::string toolProblem = tool.err.substr(tool.err.rfind('\n', tool.err.size() - 2) + 1);
  if (c.file.empty()) {
    EXPECT_EQ(toolProblem, refusal);
  } else {
    EXPECT_NE(toolProblem.find(c.why + "\n"), std::string::npos) << tool.err;
  }
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "list", installer}).out, list.out);
  CommandResult toolExtract =
      RunCommand({BinPath("zendrak"), "extract", installer, "-C", runs + "/by-tool"});
  EXPECT_EQ(toolExtract.exitCode, 1);

  CommandResult unattended = RunCommand({installer, "--unattended"}, target("unattended"));
  EXPECT_EQ(unattended.exitCode, ExitFailed);
  EXPECT_EQ(unattended.out, "");
  EXPECT_EQ(unattended.err, Corrupt(installer) + "\n");
  TerminalRun terminal({installer}, target("terminal"));
  EXPECT_EQ(terminal.Finish(), ExitFailed);
  EXPECT_EQ(terminal.screen.Row(0), Corrupt(installer)) << terminal.screen.Text();
  EXPECT_EQ(terminal.sent.find("Shown first"), std::string::npos);
  SimResult sim = RunSim(installer, {"--cwd", target("sim")});
  EXPECT_EQ(sim.exitCode, ExitFailed);
  EXPECT_EQ(sim.Row(0), Corrupt(installer));

  // Nothing anywhere: the run targets as they were made, empty.
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "find runs | LC_ALL=C sort"}, dir.path).out,
            "runs\nruns/in\nruns/in/sim\nruns/in/terminal\nruns/in/unattended\n")
      << "only the targets, empty";
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeavingNames,
    testing::Values(
        LeavingName{"AFileUp", "../evil", {}, "the name leads out of the directory (\"..\")"},
        LeavingName{"AFileUpBehindADirectory",
                    "a/../../evil",
                    {},
                    "the name leads out of the directory (\"..\")"},
        LeavingName{"AnAbsoluteFile", "/abs/evil", {}, "the name is an absolute path"},
        LeavingName{"ADirectoryUp",
                    "",
                    {{}, {{2, "../up", 0755, 0x0E40, 0x2241}}, {}},
                    "the name leads out of the directory (\"..\")"},
        LeavingName{"AnAbsoluteDirectory",
                    "",
                    {{}, {{2, "/abs", 0755, 0x0E40, 0x2241}}, {}},
                    "the name is an absolute path"},
        LeavingName{"ALinkUp",
                    "",
                    {{}, {}, {{2, "../evl", "/etc/passwd", 0x0E40, 0x2241}}},
                    "the name leads out of the directory (\"..\")"},
        LeavingName{"AnAbsoluteLink",
                    "",
                    {{}, {}, {{2, "/abs-link", "GOOD", 0x0E40, 0x2241}}},
                    "the name is an absolute path"}),
    NamedBy(&LeavingName::label));

}  // namespace

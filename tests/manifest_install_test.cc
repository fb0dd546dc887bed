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
#include "tests/support/manifest_v1.h"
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
// older file, the last is kept. With a manifest of the version the tool
// writes, or of version 1 as the last release wrote it.
struct Fixture {
  TempDir dir;
  Bytes installer;
  PayloadReport report;
  std::string path;

  explicit Fixture(bool plain = false, uint16_t version = ManifestVersion,
                   const std::string& stub = BinPath("zendrak-stub"), bool zstd = false) {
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
    options.codec.zstd = zstd;
    BuildResult r = BuildInstaller(dir / "t.zds", script, ReadBytes(stub), options);
    EXPECT_TRUE(r.ok) << r.error;
    installer = plain || version == ManifestVersion ? r.installer : AsVersion1(r.installer);
    report = CheckPayload(installer.data(), installer.size());
    EXPECT_EQ(report.manifest.version, plain ? 0 : version);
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
  std::function<int64_t(Fixture&)> offset;  // of the byte to flip
  std::string checkWhere;                   // the place `check` names, with %R for record offsets
  bool stubRuns = true;  // false: the byte is in the stub's code, which may then not run at all
  bool version2Only = false;  // a field version 1 does not have
};

// Where record `index`'s entry of the manifest stands in the file.
int64_t EntryAt(Fixture& x, uint32_t index) {
  return ManifestEntryBytes(x.installer, index) - x.installer.data();
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

int64_t Middle(int64_t from, int64_t size) { return from + size / 2; }

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      {"imageByte", [](Fixture&) { return 4096; }, "image at offset 0", false},
      // The section headers at the stub's end, which no loader reads.
      {"imageLastByte", [](Fixture& x) { return x.report.manifest.offset - 1; },
       "image at offset 0"},
      {"manifestBody", [](Fixture& x) { return Middle(x.report.manifest.offset, 40); }, "manifest"},
      {"manifestRecordTable", [](Fixture& x) { return EntryAt(x, 2) + 10; }, "manifest"},
      {"manifestSectionTable",
       [](Fixture& x) { return x.report.manifest.offset + ManifestHeaderSize + 5; }, "manifest",
       true, true},
      {"manifestDecodedSize", [](Fixture& x) { return EntryAt(x, 3) + 32; }, "manifest", true,
       true},
      {"manifestDecodedHash", [](Fixture& x) { return EntryAt(x, 2) + 47; }, "manifest", true,
       true},
      {"footerFirstMagic",
       [](Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize; }, "manifest"},
      {"footerSize",
       [](Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize + 8; },
       "manifest"},
      {"footerChecksum", [](Fixture& x) { return x.report.trailer.payloadStart - 9; }, "manifest"},
      {"footerSecondMagic", [](Fixture& x) { return x.report.trailer.payloadStart - 1; },
       "manifest"},
      {"textHeaderSize", [](Fixture& x) { return x.Rec(0).offset + 3; }, "record 0"},
      {"textBody", [](Fixture& x) { return x.Rec(0).offset + 8 + 5; }, "record 0"},
      {"screenHeaderKind", [](Fixture& x) { return x.Rec(1).offset + 7; }, "record 1"},
      {"screenStream", [](Fixture& x) { return Middle(x.Rec(1).dataOffset, x.Rec(1).dataSize); },
       "record 1"},
      {"fileHeaderSize", [](Fixture& x) { return x.Rec(2).offset + 4; }, "record 2"},
      {"fileHeaderKind", [](Fixture& x) { return x.Rec(2).offset + 7; }, "record 2"},
      {"fileTime", [](Fixture& x) { return x.Rec(2).offset + 8; }, "record 2"},
      {"fileDate", [](Fixture& x) { return x.Rec(2).offset + 11; }, "record 2"},
      {"fileNameLength", [](Fixture& x) { return x.Rec(2).offset + 12; }, "record 2"},
      {"fileName", [](Fixture& x) { return x.Rec(2).offset + 13; }, "record 2"},
      {"fileStreamFirst", [](Fixture& x) { return x.Rec(2).dataOffset; }, "record 2"},
      {"fileStreamMiddle",
       [](Fixture& x) { return Middle(x.Rec(2).dataOffset, x.Rec(2).dataSize); }, "record 2"},
      {"fileStreamLast", [](Fixture& x) { return x.Rec(2).dataOffset + x.Rec(2).dataSize - 1; },
       "record 2"},
      {"secondFileStreamLast",
       [](Fixture& x) { return x.Rec(3).dataOffset + x.Rec(3).dataSize - 1; }, "record 3"},
      // A file that is kept is never decoded: only a check up front reads
      // its stream.
      {"keptFileStream", [](Fixture& x) { return Middle(x.Rec(4).dataOffset, x.Rec(4).dataSize); },
       "record 4"},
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

class FlippedByte : public testing::TestWithParam<std::tuple<Damage, uint16_t>> {
 protected:
  const Damage& Param() { return std::get<0>(GetParam()); }
};

// One flipped byte of `x`'s installer at the place `d` names, run headless,
// checked by zendrak check, and run by the stub in every mode.
void ExpectTheFlipStops(Fixture& x, const Damage& d) {
  Bytes bytes = x.installer;
  int64_t at = d.offset(x);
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
  EXPECT_EQ(report.problem.where.rfind(d.checkWhere, 0), 0u) << FormatNote("i", report.problem);
  if (d.stubRuns) ExpectTheStubStops(x, report, [](Argv a) { return a; });
}

TEST_P(FlippedByte, StopsAsCorruptBeforeAnythingIsShownOrWritten) {
  Fixture x(false, std::get<1>(GetParam()));
  ExpectTheFlipStops(x, Param());
}

// The same installer with its files in a zstd group: record 2 is the
// group's carrier, 3 to 5 its files, whose records hold no data.
int64_t GroupEntryAt(Fixture& x) { return ManifestGroupBytes(x.installer, 0) - x.installer.data(); }

const std::vector<Damage>& ZstdDamages() {
  static const std::vector<Damage> table = {
      {"carrierHeaderSize", [](Fixture& x) { return x.Rec(2).offset + 3; }, "record 2"},
      {"carrierTextLength", [](Fixture& x) { return x.Rec(2).offset + 11; }, "record 2"},
      {"carriedFirst", [](Fixture& x) { return x.Rec(2).offset + CarrierHeadLength; }, "record 2"},
      {"carriedMiddle",
       [](Fixture& x) {
         return Middle(x.Rec(2).offset + CarrierHeadLength, x.Rec(3).offset - x.Rec(2).offset);
       },
       "record 2"},
      {"carriedLast", [](Fixture& x) { return x.Rec(3).offset - 1; }, "record 2"},
      {"groupFileName", [](Fixture& x) { return x.Rec(4).offset + 13; }, "record 4"},
      {"keptGroupFileName", [](Fixture& x) { return x.Rec(5).offset + 13; }, "record 5"},
      {"manifestRecordGroup", [](Fixture& x) { return EntryAt(x, 4) + 12; }, "manifest"},
      {"manifestGroupFirstFile", [](Fixture& x) { return GroupEntryAt(x) + 8; }, "manifest"},
      {"manifestGroupWindow", [](Fixture& x) { return GroupEntryAt(x) + 18; }, "manifest"},
      {"manifestGroupDecodedSize", [](Fixture& x) { return GroupEntryAt(x) + 25; }, "manifest"},
      {"manifestGroupCarriedSize", [](Fixture& x) { return GroupEntryAt(x) + 32; }, "manifest"},
      {"manifestGroupFileHash", [](Fixture& x) { return EntryAt(x, 3) + 44; }, "manifest"},
  };
  return table;
}

class FlippedByteZstd : public testing::TestWithParam<Damage> {};

TEST_P(FlippedByteZstd, StopsAsCorruptBeforeAnythingIsShownOrWritten) {
  Fixture x(false, ManifestVersion, BinPath("zendrak-stub"), true);
  ASSERT_EQ(x.report.records.size(), 6u);
  ASSERT_EQ(x.Rec(2).kind, RecordKind::ShowText);
  ExpectTheFlipStops(x, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryRegion, FlippedByteZstd, testing::ValuesIn(ZstdDamages()),
                         NamedBy(&Damage::label));

std::string VersionName(uint16_t version) { return "Version" + std::to_string(version); }

// The aarch64 stub under qemu-aarch64, on a row of each part: the image,
// the manifest's body and footer, and each kind of record.
class FlippedByteAarch64 : public testing::TestWithParam<Damage> {};

TEST_P(FlippedByteAarch64, StopsAsCorruptBeforeAnythingIsShownOrWritten) {
  SKIP_WITHOUT_AARCH64();
  Fixture x(false, ManifestVersion, Aarch64StubPath());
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

// Every region of both versions.
std::vector<std::tuple<Damage, uint16_t>> DamagesOfBoth() {
  std::vector<std::tuple<Damage, uint16_t>> rows;
  for (uint16_t version : {ManifestVersion1, ManifestVersion})
    for (const Damage& d : Damages())
      if (!d.version2Only || version == ManifestVersion) rows.emplace_back(d, version);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryRegion, FlippedByte, testing::ValuesIn(DamagesOfBoth()),
                         [](const testing::TestParamInfo<std::tuple<Damage, uint16_t>>& row) {
                           return RowName(std::get<0>(row.param).label) + "_" +
                                  VersionName(std::get<1>(row.param));
                         });

// With a manifest of either version, or plain, as another maker's would be
// (0).
class ManifestInstallSound : public testing::TestWithParam<uint16_t> {};

TEST_P(ManifestInstallSound, ASoundInstallerInstallsLikeThePlainOne) {
  bool plain = GetParam() == 0;
  Fixture x(plain, GetParam());
  EXPECT_EQ(x.report.manifest.present, !plain);
  std::string target = x.dir / "target";
  SimResult r = x.Run(x.installer, target);
  EXPECT_EQ(r.Row(0), "Screen") << (plain ? "plain" : "manifest");
  EXPECT_EQ(Text(ReadBytes(target + "/A.TXT")), BigText());
  EXPECT_EQ(Text(ReadBytes(target + "/B.TXT")), "second file\n");
  EXPECT_EQ(ReadText(target + "/C.TXT"), "older C\n") << "kept";
  // The stub itself, unattended and its own check.
  chmod(x.path.c_str(), 0755);
  std::string unattended = x.dir / "unattended";
  Before(unattended);
  CommandResult run = RunCommand({x.path, "--unattended"}, unattended);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadText(unattended + "/B.TXT"), "second file\n");
  CommandResult check = RunCommand({x.path, "--check"}, x.dir.path);
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, x.path + ": sound, 5 records, for x86_64\n");
}

INSTANTIATE_TEST_SUITE_P(Installers, ManifestInstallSound,
                         testing::Values(0, ManifestVersion1, ManifestVersion),
                         [](const testing::TestParamInfo<uint16_t>& row) {
                           return row.param == 0 ? "Plain" : VersionName(row.param);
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
                    {{}, {{2, "../up", 0755, 0x0E40, 0x2241}}, {}, {}, {}},
                    "the name leads out of the directory (\"..\")"},
        LeavingName{"AnAbsoluteDirectory",
                    "",
                    {{}, {{2, "/abs", 0755, 0x0E40, 0x2241}}, {}, {}, {}},
                    "the name is an absolute path"},
        LeavingName{"ALinkUp",
                    "",
                    {{}, {}, {{2, "../evl", "/etc/passwd", 0x0E40, 0x2241}}, {}, {}},
                    "the name leads out of the directory (\"..\")"},
        LeavingName{"AnAbsoluteLink",
                    "",
                    {{}, {}, {{2, "/abs-link", "GOOD", 0x0E40, 0x2241}}, {}, {}},
                    "the name is an absolute path"}),
    NamedBy(&LeavingName::label));

}  // namespace

namespace {

// --- What a file decodes to ------------------------------------------------

// A forged installer (every checksum fits) whose manifest gives A.TXT,
// which replaces an older file, another size or checksum as installed than
// its stream decodes to: every mode refuses it before the file gets its
// name, the older file kept and nothing of the new one left under any
// name; the walks that only read name the record and why, as zendrak
// check does, and zendrak extract refuses to give it its name.
struct Forgery {
  const char* label;
  std::function<void(uint8_t* entry, uint64_t size)> forge;  // the entry, the true size
  std::function<std::string(uint64_t size)> why;
};

void PrintTo(const Forgery& f, std::ostream* os) { *os << f.label; }

class DecodedForgery : public testing::TestWithParam<Forgery> {};

TEST_P(DecodedForgery, IsRefusedInEveryModeBeforeTheFileGetsItsName) {
  Fixture x;
  const RecordInfo& a = x.Rec(2);
  uint64_t size = BigText().size();
  ASSERT_EQ(a.entry.decodedSize, size);
  Bytes bytes = x.installer;
  GetParam().forge(ManifestEntryBytes(bytes, 2), size);
  bytes = Resealed(bytes);
  std::string installer = WriteStubInstaller(x.dir, bytes);
  std::string refusal = installer + ": record 2 at offset " + std::to_string(a.offset) + ": " +
                        GetParam().why(size) + "\n";
  auto expectKept = [&](const std::string& target) {
    EXPECT_EQ(ReadText(target + "/A.TXT"), "older A\n") << target;
    EXPECT_FALSE(std::filesystem::exists(target + "/B.TXT")) << "nothing after it";
    EXPECT_EQ(Leftovers(target), std::vector<std::string>{});
  };

  CommandResult check = RunCommand({installer, "--check"}, x.dir.path);
  EXPECT_EQ(check.exitCode, ExitFailed);
  EXPECT_EQ(check.err, refusal);
  CommandResult list = RunCommand({installer, "--list"}, x.dir.path);
  EXPECT_EQ(list.exitCode, ExitFailed);
  EXPECT_EQ(list.err, refusal);
  CommandResult tool = RunCommand({BinPath("zendrak"), "check", installer});
  EXPECT_EQ(tool.exitCode, 1);
  EXPECT_EQ(tool.err, refusal);
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "list", installer}).out, list.out);

  std::string extracted = x.dir / "extracted";
  CommandResult extract = RunCommand({installer, "--extract", extracted}, x.dir.path);
  EXPECT_EQ(extract.exitCode, ExitFailed);
  EXPECT_EQ(extract.err, refusal);
  EXPECT_FALSE(std::filesystem::exists(extracted)) << "the first walk found it";
  // zendrak extract decodes a file only as it writes it.
  std::string byTool = x.dir / "by-tool";
  Before(byTool);
  CommandResult toolExtract = RunCommand({BinPath("zendrak"), "extract", installer, "-C", byTool});
  EXPECT_EQ(toolExtract.exitCode, 1);
  EXPECT_EQ(toolExtract.err,
            installer + ": cannot write \"A.TXT\": " + GetParam().why(size) + "\n");
  expectKept(byTool);

  std::string unattended = x.dir / "unattended";
  Before(unattended);
  CommandResult run = RunCommand({installer, "--unattended"}, unattended);
  EXPECT_EQ(run.exitCode, ExitFailed);
  EXPECT_EQ(run.err, Corrupt(installer) + "\n");
  EXPECT_EQ(run.out.find("A.TXT"), std::string::npos) << run.out;
  expectKept(unattended);

  std::string onTerminal = x.dir / "terminal";
  Before(onTerminal);
  TerminalRun terminal({installer}, onTerminal);
  EXPECT_EQ(terminal.Finish(), ExitFailed);
  EXPECT_EQ(terminal.screen.Row(0), Corrupt(installer)) << terminal.screen.Text();
  expectKept(onTerminal);

  std::string sim = x.dir / "sim";
  SimResult headless = x.Run(bytes, sim);
  EXPECT_EQ(headless.exitCode, ExitFailed);
  EXPECT_EQ(headless.Row(0), Corrupt(x.path));
  expectKept(sim);
}

std::string Bytes_(uint64_t n) { return std::to_string(n); }

INSTANTIATE_TEST_SUITE_P(
    Entries, DecodedForgery,
    testing::Values(Forgery{"AnotherChecksum",
                            [](uint8_t* e, uint64_t) { WriteLe64(e + 40, ReadLe64(e + 40) ^ 1); },
                            [](uint64_t n) {
                              return "its decoded data (" + Bytes_(n) +
                                     " bytes) do not match the manifest's checksum of them";
                            }},
                    Forgery{"AByteMore", [](uint8_t* e, uint64_t n) { WriteLe64(e + 32, n + 1); },
                            [](uint64_t n) {
                              return "its stream decodes to " + Bytes_(n) + " bytes, not the " +
                                     Bytes_(n + 1) + " the manifest gives";
                            }},
                    Forgery{"AByteLess", [](uint8_t* e, uint64_t n) { WriteLe64(e + 32, n - 1); },
                            [](uint64_t n) {
                              return "its stream decodes to more than the " + Bytes_(n - 1) +
                                     " bytes the manifest gives";
                            }},
                    // A run that writes stops as soon as the data pass it.
                    Forgery{"FarLess", [](uint8_t* e, uint64_t) { WriteLe64(e + 32, 100); },
                            [](uint64_t) {
                              return std::string(
                                  "its stream decodes to more than the 100 bytes the manifest "
                                  "gives");
                            }}),
    NamedBy(&Forgery::label));

// A forged manifest (every checksum fits) of what this installer does not
// know or the record cannot have: refused in every mode before anything
// runs, in one wording by zendrak check and the installer's --check.
struct ForgedEntry {
  const char* label;
  std::function<void(Bytes& bytes)> forge;
  std::function<std::string(const Fixture& x)> problem;
};

void PrintTo(const ForgedEntry& f, std::ostream* os) { *os << f.label; }

class ForgedManifest : public testing::TestWithParam<ForgedEntry> {};

TEST_P(ForgedManifest, IsRefusedInEveryModeBeforeAnythingRuns) {
  Fixture x;
  Bytes bytes = x.installer;
  GetParam().forge(bytes);
  bytes = Resealed(bytes);
  std::string installer = WriteStubInstaller(x.dir, bytes);
  std::string refusal = installer + ": " + GetParam().problem(x) + "\n";
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "check", installer}).err, refusal);
  CommandResult check = RunCommand({installer, "--check"}, x.dir.path);
  EXPECT_EQ(check.exitCode, ExitFailed);
  EXPECT_EQ(check.err, refusal);
  std::string target = x.dir / "unattended";
  Before(target);
  CommandResult run = RunCommand({installer, "--unattended"}, target);
  EXPECT_EQ(run.exitCode, ExitFailed);
  EXPECT_EQ(run.err, Corrupt(installer) + "\n");
  ExpectUntouched(target);
}

std::string ManifestAt(const Fixture& x) {
  return "manifest at offset " + std::to_string(x.report.manifest.offset) + ": ";
}

// The section table's first entry: the Records section.
uint8_t* FirstSection(Bytes& bytes) {
  PayloadReport r = CheckPayload(bytes.data(), bytes.size());
  return bytes.data() + r.manifest.offset + ManifestHeaderSize;
}

INSTANTIATE_TEST_SUITE_P(
    Forgeries, ForgedManifest,
    testing::Values(
        ForgedEntry{"ASectionOfALaterRelease", [](Bytes& b) { WriteLe16(FirstSection(b), 10); },
                    [](const Fixture& x) {
                      return ManifestAt(x) + "manifest section type 10 is newer than this zendrak";
                    }},
        ForgedEntry{"AFlagOfALaterRelease", [](Bytes& b) { WriteLe16(FirstSection(b) + 2, 1); },
                    [](const Fixture& x) {
                      return ManifestAt(x) + "manifest section type 1 carries unknown flags";
                    }},
        ForgedEntry{"ACarrierOfNoGroup", [](Bytes& b) { ManifestEntryBytes(b, 3)[10] |= 4; },
                    [](const Fixture& x) {
                      return ManifestAt(x) +
                             "a record names a group the manifest does not have, or its group "
                             "does not hold it";
                    }},
        ForgedEntry{"ARecordInAGroup",
                    [](Bytes& b) { WriteLe32(ManifestEntryBytes(b, 3) + 12, 0); },
                    [](const Fixture& x) {
                      return ManifestAt(x) +
                             "a record names a group the manifest does not have, or its group "
                             "does not hold it";
                    }},
        ForgedEntry{"DecodedDataForAScreen",
                    [](Bytes& b) {
                      uint8_t* e = ManifestEntryBytes(b, 1);
                      e[10] |= ManifestDecodedKnown;
                      WriteLe64(e + 32, ScreenImageBytes);
                    },
                    [](const Fixture& x) {
                      return "record 1 at offset " + std::to_string(x.Rec(1).offset) +
                             ": the manifest gives a decoded size and checksum to a record that "
                             "is no file";
                    }}),
    NamedBy(&ForgedEntry::label));

// No more is written than the manifest gives: on a disk that is full before
// the first of the platform's 1 MiB writes of a larger file, the run stops
// as corrupt, not as a full disk.
TEST(ManifestInstall, ARunStopsAsSoonAsAFilesDataPassTheManifestsSize) {
  TempDir dir;
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + "\n";
  WriteText(dir / "big.txt", big);
  const std::string script = "file \"big.txt\" \"BIG.TXT\" stamp=\"2001-01-01 00:00:00\"\n";
  BuildResult built =
      BuildInstaller(dir / "t.zds", script, ReadBytes(BinPath("zendrak-stub")), BuildOptions{});
  ASSERT_TRUE(built.ok) << built.error;
  Bytes bytes = built.installer;
  WriteLe64(ManifestEntryBytes(bytes, 0) + 32, 100);
  std::string path = dir / "inst";
  WriteBytes(path, Resealed(bytes));
  std::string target = dir / "target";
  mkdir(target.c_str(), 0755);
  SimResult r = RunSim(path, {"--cwd", target, "--disk-full-after", "1000"});
  EXPECT_EQ(r.Row(0), Corrupt(path)) << r.out;
  EXPECT_EQ(RunCommand({"/bin/ls", "-A", target}).out, "");
}

}  // namespace

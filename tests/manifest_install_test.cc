// An installer with a manifest, run headless and unattended by the real
// stub: one flipped byte in any region of a record or of the manifest stops
// the run as corrupt before anything of that record lands, and `check` and
// the stub's --check name the place. Installers
// without one, built with --plain or put together byte by byte as another
// maker would, run as they always did.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/manifest_format.h"
#include "tests/support/fixtures.h"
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

// A text, a screen, two files; the first replaces an older file.
struct Fixture {
  TempDir dir;
  Bytes installer;
  PayloadReport report;
  std::string path;

  explicit Fixture(bool plain = false) {
    WriteText(dir / "s.txt", "Screen\n");
    WriteText(dir / "a.txt", BigText());
    WriteText(dir / "b.txt", "second file\n");
    const std::string script =
        "text 0 1 7 \"Installing\"\n"
        "screen \"s.txt\"\n"
        "file \"a.txt\" \"A.TXT\" stamp=\"2001-01-01 00:00:00\"\n"
        "file \"b.txt\" \"B.TXT\" stamp=\"2001-01-01 00:00:00\"\n";
    WriteText(dir / "t.zds", script);
    BuildOptions options;
    options.plain = plain;
    BuildResult r =
        BuildInstaller(dir / "t.zds", script, ReadBytes(BinPath("zendrak-stub")), options);
    EXPECT_TRUE(r.ok) << r.error;
    installer = r.installer;
    report = CheckPayload(installer.data(), installer.size());
    EXPECT_TRUE(report.sound) << FormatNote("i", report.problem);
    path = dir / "inst";
  }

  const RecordInfo& Rec(int i) const { return report.records.at(static_cast<size_t>(i)); }

  // Runs `bytes` in a fresh target where A.TXT holds the older file.
  SimResult Run(const Bytes& bytes, const std::string& target) {
    WriteBytes(path, bytes);
    mkdir(target.c_str(), 0755);
    WriteText(target + "/A.TXT", "older A\n");
    return RunSim(path, {"--cwd", target});
  }
};

struct Damage {
  const char* label;
  std::function<int64_t(const Fixture&)> offset;  // of the byte to flip
  int landed;              // how many of the two files are in place afterwards
  std::string checkWhere;  // the place `check` names, with %R for record offsets
  bool stubRuns = true;    // false: the byte is in the stub's code, which may then not run at all
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

int64_t Middle(int64_t from, int64_t size) { return from + size / 2; }

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      {"imageByte", [](const Fixture&) { return 4096; }, 0, "image at offset 0", false},
      // The section headers at the stub's end, which no loader reads.
      {"imageLastByte", [](const Fixture& x) { return x.report.manifest.offset - 1; }, 0,
       "image at offset 0"},
      {"manifestBody", [](const Fixture& x) { return Middle(x.report.manifest.offset, 40); }, 0,
       "manifest"},
      {"manifestRecordTable",
       [](const Fixture& x) { return x.report.manifest.offset + 40 + 24 * 2 + 10; }, 0, "manifest"},
      {"footerFirstMagic",
       [](const Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize; }, 0,
       "manifest"},
      {"footerSize",
       [](const Fixture& x) { return x.report.trailer.payloadStart - ManifestFooterSize + 8; }, 0,
       "manifest"},
      {"footerChecksum", [](const Fixture& x) { return x.report.trailer.payloadStart - 9; }, 0,
       "manifest"},
      {"footerSecondMagic", [](const Fixture& x) { return x.report.trailer.payloadStart - 1; }, 0,
       "manifest"},
      {"textHeaderSize", [](const Fixture& x) { return x.Rec(0).offset + 3; }, 0, "record 0"},
      {"textBody", [](const Fixture& x) { return x.Rec(0).offset + 8 + 5; }, 0, "record 0"},
      {"screenHeaderKind", [](const Fixture& x) { return x.Rec(1).offset + 7; }, 0, "record 1"},
      {"screenStream",
       [](const Fixture& x) { return Middle(x.Rec(1).dataOffset, x.Rec(1).dataSize); }, 0,
       "record 1"},
      {"fileHeaderSize", [](const Fixture& x) { return x.Rec(2).offset + 4; }, 0, "record 2"},
      {"fileHeaderKind", [](const Fixture& x) { return x.Rec(2).offset + 7; }, 0, "record 2"},
      {"fileTime", [](const Fixture& x) { return x.Rec(2).offset + 8; }, 0, "record 2"},
      {"fileDate", [](const Fixture& x) { return x.Rec(2).offset + 11; }, 0, "record 2"},
      {"fileNameLength", [](const Fixture& x) { return x.Rec(2).offset + 12; }, 0, "record 2"},
      {"fileName", [](const Fixture& x) { return x.Rec(2).offset + 13; }, 0, "record 2"},
      {"fileStreamFirst", [](const Fixture& x) { return x.Rec(2).dataOffset; }, 0, "record 2"},
      {"fileStreamMiddle",
       [](const Fixture& x) { return Middle(x.Rec(2).dataOffset, x.Rec(2).dataSize); }, 0,
       "record 2"},
      {"fileStreamLast",
       [](const Fixture& x) { return x.Rec(2).dataOffset + x.Rec(2).dataSize - 1; }, 0, "record 2"},
      {"secondFileStreamLast",
       [](const Fixture& x) { return x.Rec(3).dataOffset + x.Rec(3).dataSize - 1; }, 1, "record 3"},
  };
  return table;
}

class FlippedByte : public testing::TestWithParam<Damage> {};

TEST_P(FlippedByte, StopsAsCorruptBeforeTheRecordLands) {
  Fixture x;
  Bytes bytes = x.installer;
  int64_t at = GetParam().offset(x);
  ASSERT_GE(at, 0);
  ASSERT_LT(at, static_cast<int64_t>(bytes.size()));
  bytes[static_cast<size_t>(at)] ^= 0x04;
  std::string target = x.dir / "target";
  SimResult r = x.Run(bytes, target);
  EXPECT_EQ(r.Row(0), Corrupt(x.path)) << r.out;
  EXPECT_EQ(Text(ReadBytes(target + "/A.TXT")), GetParam().landed >= 1 ? BigText() : "older A\n");
  EXPECT_FALSE(FileExists(target + "/B.TXT"));
  // Nothing else: no file under a damaged name, no temporary file.
  EXPECT_EQ(system(("test $(ls -A " + target + " | wc -l) -eq 1").c_str()), 0)
      << "only A.TXT in the target";

  PayloadReport report = CheckPayload(bytes.data(), bytes.size());
  EXPECT_FALSE(report.sound);
  EXPECT_EQ(report.problem.where.rfind(GetParam().checkWhere, 0), 0u)
      << FormatNote("i", report.problem);
  if (!GetParam().stubRuns) return;

  // The stub itself: --check names what zendrak check names; unattended,
  // the run stops as on the terminal, the message on standard error.
  chmod(x.path.c_str(), 0755);
  CommandResult check = RunCommand({x.path, "--check"}, x.dir.path);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, FormatNote(x.path, report.problem) + "\n");
  CommandResult list = RunCommand({x.path, "--list"}, x.dir.path);
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(list.out, RunCommand({BinPath("zendrak"), "list", x.path}).out)
      << "the records up to the damage";
  EXPECT_EQ(list.err, check.err);
  std::string unattended = x.dir / "unattended";
  mkdir(unattended.c_str(), 0755);
  WriteText(unattended + "/A.TXT", "older A\n");
  CommandResult run = RunCommand({x.path, "--unattended", "--quiet"}, unattended);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, Corrupt(x.path) + "\n");
  EXPECT_EQ(Text(ReadBytes(unattended + "/A.TXT")),
            GetParam().landed >= 1 ? BigText() : "older A\n");
  EXPECT_FALSE(FileExists(unattended + "/B.TXT"));
  EXPECT_EQ(system(("test $(ls -A " + unattended + " | wc -l) -eq 1").c_str()), 0)
      << "only A.TXT in the target";
}

INSTANTIATE_TEST_SUITE_P(EveryRegion, FlippedByte, testing::ValuesIn(Damages()),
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

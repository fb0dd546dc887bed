// A licence carried in the manifest, as the real stub runs it without a
// terminal: --license prints it, --unattended refuses to go past it
// without --accept before anything is written, and a text that does not
// decode to its size and checksum is a damaged installer in every mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "tests/support/fixtures.h"
#include "tests/support/json_value.h"
#include "tests/support/pty_run.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_points.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char Refusal[] =
    "this installer asks you to accept its licence: read it with --license, then give --accept\n";

// CP437: "é" is 0x82, the box corner 0xC9; the lines joined by LF.
const std::string TextA = "Terms of use\nRead \x82 and \xC9 carefully", TextB = "Second text";

// A text, a file, a second licence, a second file.
std::string Installer(const TempDir& dir, bool forged, bool licences = true) {
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "Welcome");
  p.File('F', 0x0E40, 0x2241, "A.TXT", Compress(std::string("first\n")));
  p.File('F', 0x0E40, 0x2241, "B.TXT", Compress(std::string("second\n")));
  ManifestPlan items;
  if (licences) items.texts = {PlannedTextOf(1, TextA), PlannedTextOf(2, TextB)};
  if (forged) items.texts[1].hash ^= 1;
  return WriteStubInstaller(dir, WithManifest(p.Finish(), items));
}

struct Case {
  const char* name;
  bool forged;
  std::vector<std::string> args;  // TARGET: the target directory
  int exitCode;
  std::string out;  // INSTALLER: the installer's path
  std::string err;
  bool installs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string Printed =
    "Terms of use\nRead \xC3\xA9 and \xE2\x95\x94 carefully\n\nSecond text\n";
const std::string Damaged =
    "licence 1: its decoded data (11 bytes) do not match the manifest's checksum of them\n";

class LicenceRun : public testing::TestWithParam<Case> {};

TEST_P(LicenceRun, IsAskedForPrintedAndChecked) {
  const Case& c = GetParam();
  TempDir dir;
  std::string installer = Installer(dir, c.forged);
  std::string target = dir / "target";
  std::vector<std::string> argv = {installer};
  for (const std::string& a : c.args) argv.push_back(a == "TARGET" ? target : a);
  CommandResult r = RunCommand(argv, dir.path);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(r.out, Replace(Replace(c.out, "INSTALLER", installer), "TARGET", target));
  EXPECT_EQ(r.err, Replace(c.err, "INSTALLER", installer));
  EXPECT_EQ(std::filesystem::exists(target), c.installs) << "written or not";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LicenceRun,
    testing::Values(
        Case{"licensePrintsEveryText", false, {"--license"}, ExitDone, Printed, "", false},
        Case{"unattendedRefusesWithoutAccept",
             false,
             {"--unattended", "--target", "TARGET"},
             ExitFailed,
             "",
             Refusal,
             false},
        Case{"acceptInstalls",
             false,
             {"--unattended", "--accept", "--target", "TARGET"},
             ExitDone,
             "installed TARGET/A.TXT\ninstalled TARGET/B.TXT\n",
             "",
             true},
        Case{"quietAcceptInstalls",
             false,
             {"--unattended", "--accept", "--quiet", "--target", "TARGET"},
             ExitDone,
             "",
             "",
             true},
        Case{"aForgedTextIsNotPrinted",
             true,
             {"--license"},
             ExitFailed,
             "",
             "INSTALLER: " + Damaged,
             false},
        Case{"aForgedTextInstallsNothing",
             true,
             {"--unattended", "--accept", "--target", "TARGET"},
             ExitFailed,
             "",
             "File INSTALLER is corrupt!\n",
             false},
        Case{"checkNamesAForgedText",
             true,
             {"--check"},
             ExitFailed,
             "",
             "INSTALLER: " + Damaged,
             false}),
    NamedBy(&Case::name));

// --plan shows what the install would do and says it asks for its
// licences first; without --accept that is where the install would stop.
TEST(LicenceRun, ThePlanSaysThereIsOneAndWhetherItIsAccepted) {
  TempDir dir;
  std::string installer = Installer(dir, false);
  std::string target = dir / "target";
  auto lines = [](const std::string& out) {
    std::vector<std::string> v;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      v.push_back(out.substr(at, end - at));
    return v;
  };
  CommandResult refused = RunCommand({installer, "--plan", "--target", target}, dir.path);
  EXPECT_EQ(refused.exitCode, ExitFailed) << refused.err;
  std::vector<std::string> out = lines(refused.out);
  ASSERT_GE(out.size(), 4u) << refused.out;
  EXPECT_EQ(out[0],
            "licence: the installer asks you to accept 2 licences (no --accept: the install "
            "would stop)");
  // What it would do once accepted is still shown.
  EXPECT_EQ(out[1], "new " + target + "/A.TXT (6 bytes)");
  EXPECT_EQ(out.back(), "stops: " + std::string(Refusal, sizeof Refusal - 2));
  CommandResult accepted =
      RunCommand({installer, "--plan", "--accept", "--target", target}, dir.path);
  EXPECT_EQ(accepted.exitCode, ExitDone) << accepted.err;
  out = lines(accepted.out);
  ASSERT_GE(out.size(), 2u) << accepted.out;
  EXPECT_EQ(out[0], "licence: the installer asks you to accept 2 licences (--accept given)");
  EXPECT_EQ(out.back().rfind("runs through: 2 new,", 0), 0u) << out.back();
  for (bool accept : {false, true}) {
    std::vector<std::string> argv = {installer, "--plan", "--json", "--target", target};
    if (accept) argv.push_back("--accept");
    CommandResult r = RunCommand(argv, dir.path);
    EXPECT_EQ(r.exitCode, accept ? ExitDone : ExitFailed) << r.err;
    JsonValue doc;
    std::string why;
    ASSERT_TRUE(ParseJson(r.out, doc, why)) << why << "\n" << r.out;
    EXPECT_EQ(doc["licences"].Int(), 2);
    EXPECT_EQ(doc["accepted"].boolean, accept);
    EXPECT_TRUE(doc["accepted"].Is(JsonValue::Type::Bool));
    EXPECT_EQ(doc["entries"].items.size(), 2u);
    EXPECT_EQ(doc["runs"].boolean, accept);
    EXPECT_EQ(doc["stop"].text, accept ? "" : std::string(Refusal, sizeof Refusal - 2));
  }
  EXPECT_FALSE(std::filesystem::exists(target)) << "a plan writes nothing";
  // Without a licence: none to accept, and no line of it.
  std::string none = Installer(dir, false, false);
  CommandResult plain = RunCommand({none, "--plan", "--target", target}, dir.path);
  EXPECT_EQ(plain.exitCode, ExitDone) << plain.err;
  EXPECT_EQ(plain.out.find("licence"), std::string::npos) << plain.out;
  CommandResult json = RunCommand({none, "--plan", "--json", "--target", target}, dir.path);
  JsonValue doc;
  std::string why;
  ASSERT_TRUE(ParseJson(json.out, doc, why)) << why;
  EXPECT_EQ(doc["licences"].Int(), 0);
}

TEST(LicenceRun, TheToolChecksTheTextsAndAnInstallerWithoutOneSaysSo) {
  TempDir dir;
  // Both listings say that it asks, in the manifest's line.
  std::string sound = Installer(dir, false);
  CommandResult own = RunCommand({sound, "--list"});
  EXPECT_NE(own.out.find(" bytes, version 2, 2 licences to accept\n"), std::string::npos)
      << own.out;
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "list", sound}).out, own.out);
  std::string json = RunCommand({BinPath("zendrak"), "list", "--json", sound}).out;
  EXPECT_NE(json.find("\"licences\": 2,\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\"progressBars\": 0\n"), std::string::npos) << json;
  std::string forged = Installer(dir, true);
  CommandResult check = RunCommand({BinPath("zendrak"), "check", forged});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.err.find(Damaged), std::string::npos) << check.err;
  TempDir other;
  std::string none = Installer(other, false, false);
  CommandResult license = RunCommand({none, "--license"});
  EXPECT_EQ(license.exitCode, ExitDone);
  EXPECT_EQ(license.out, "");
  EXPECT_EQ(license.err, none + ": this installer asks to accept no licence\n");
  // Without a licence, --accept is taken and changes nothing.
  std::string target = other / "t";
  CommandResult run = RunCommand({none, "--unattended", "--accept", "--quiet", "--target", target});
  EXPECT_EQ(run.exitCode, ExitDone) << run.err;
  EXPECT_TRUE(std::filesystem::exists(target + "/B.TXT"));
}

// Standard error on a terminal: the unattended run's one progress line,
// every state of it written over the last from the line's start, and gone
// at the end; not with --quiet, nor on standard error that is no terminal
// (the table above).
TEST(LicenceRun, UnattendedOnATerminalShowsOneProgressLine) {
  TempDir dir;
  std::string installer = Installer(dir, false);
  auto run = [&](const std::string& target, bool quiet) {
    std::vector<std::string> argv = {
        "/bin/sh", "-c",           "exec \"$0\" \"$@\" 2>&1 >/dev/null",
        installer, "--unattended", "--accept"};
    if (quiet) argv.push_back("--quiet");
    argv.insert(argv.end(), {"--target", dir / target});
    TerminalRun t(argv, dir.path);
    EXPECT_EQ(t.Finish(), ExitDone) << t.sent;
    return t.sent;
  };
  const std::string bar = "\rinstalling [";
  std::string sent = run("shown", false);
  EXPECT_EQ(sent.substr(0, bar.size() + 46), bar + std::string(40, '-') + "]   0%");
  // A.TXT is 6 of the 13 bytes: 46 %; then all of them.
  EXPECT_NE(sent.find(bar + std::string(18, '#') + std::string(22, '-') + "]  46%"),
            std::string::npos)
      << sent;
  const std::string full = bar + std::string(40, '#') + "] 100%";
  ASSERT_GE(sent.size(), full.size() + 4);
  EXPECT_EQ(sent.substr(sent.size() - full.size() - 4), full + "\r\x1b[K") << "erased at the end";
  EXPECT_EQ(sent.find('\n'), std::string::npos) << "one line, rewritten in place";
  EXPECT_EQ(run("quiet", true), "");
}

}  // namespace

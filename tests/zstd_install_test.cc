// Installers whose files are zstd groups, run by the headless engine, the
// stub on a terminal and unattended: a kept FileIfMissing file's data are
// skipped in its group and the files behind it arrive whole; a key stops a
// group's decode with nothing of the file left; files of several groups
// (one cut around a file that does not compress) install alike.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_run.h"
#include "tests/support/sim_run.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/payload_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Manual(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i * 7919 % 100000) + " of the manual\n";
  s.resize(size);
  return s;
}

// Bytes that do not compress: their own group, at level 1.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

// FIRST.INI (FileIfMissing), A.TXT, NOISE.BIN, BIG.TXT, built with zstd.
struct ZstdFixture {
  TempDir dir;
  std::string path = dir / "inst";
  std::string big = Manual(3 << 20);
  std::string noise = Noise(512 << 10);

  ZstdFixture() {
    WriteText(dir / "first.ini", "new settings\n");
    WriteText(dir / "a.txt", Manual(20000));
    WriteText(dir / "noise.bin", noise);
    WriteText(dir / "big.txt", big);
    const std::string script =
        "text 0 1 7 \"Installing\"\n"
        "file-if-missing \"first.ini\" \"FIRST.INI\"\n"
        "file \"a.txt\" \"A.TXT\"\n"
        "file \"noise.bin\" \"NOISE.BIN\"\n"
        "file \"big.txt\" \"BIG.TXT\"\n"
        "text 0 0 7 \"DONE\"\n";
    WriteText(dir / "t.zds", script);
    BuildOptions options;
    options.codec.zstd = true;
    options.codec.level = 3;
    BuildResult r =
        BuildInstaller(dir / "t.zds", script, ReadBytes(BinPath("zendrak-stub")), options);
    EXPECT_TRUE(r.ok) << r.error;
    WriteBytes(path, r.installer);
    chmod(path.c_str(), 0755);
    PayloadReport report = CheckPayload(r.installer.data(), r.installer.size());
    EXPECT_TRUE(report.sound) << FormatNote("i", report.problem);
  }

  // A target where FIRST.INI is kept and BIG.TXT is an older file.
  std::string Target(const std::string& name) {
    std::string t = dir / name;
    mkdir(t.c_str(), 0755);
    WriteText(t + "/FIRST.INI", "my settings\n");
    WriteText(t + "/BIG.TXT", "older\n");
    return t;
  }

  void ExpectInstalled(const std::string& t) {
    EXPECT_EQ(ReadText(t + "/FIRST.INI"), "my settings\n") << "kept";
    EXPECT_EQ(ReadText(t + "/A.TXT"), Manual(20000));
    EXPECT_EQ(ReadText(t + "/NOISE.BIN"), noise);
    EXPECT_EQ(ReadText(t + "/BIG.TXT"), big);
  }
};

TEST(ZstdInstall, AKeptFilesDataAreSkippedInItsGroupInEveryRun) {
  ZstdFixture x;
  std::string headless = x.Target("headless");
  SimResult sim = RunSim(x.path, {"--cwd", headless});
  EXPECT_EQ(sim.exitCode, ExitDone) << sim.err;
  EXPECT_EQ(sim.Row(0), "DONE") << sim.out;
  x.ExpectInstalled(headless);

  std::string unattended = x.Target("unattended");
  CommandResult r = RunCommand({x.path, "--unattended"}, unattended);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_NE(r.out.find("kept FIRST.INI (it exists)\ninstalled A.TXT\n"), std::string::npos)
      << r.out;
  x.ExpectInstalled(unattended);

  std::string terminal = x.Target("terminal");
  TerminalRun run({x.path}, terminal);
  EXPECT_EQ(run.Finish(), ExitDone) << run.Err();
  x.ExpectInstalled(terminal);
}

// A key at each poll from the first on: every run stops, and one stops in
// the middle of BIG.TXT's decode, A.TXT installed, the older BIG.TXT kept
// and nothing unfinished left.
TEST(ZstdInstall, AKeyStopsAGroupsDecodeWithNothingOfTheFileLeft) {
  ZstdFixture x;
  bool stoppedInBig = false;
  for (int poll = 1; poll < 400 && !stoppedInBig; poll += 7) {
    std::string t = x.Target("t" + std::to_string(poll));
    SimResult r = RunSim(x.path, {"--cwd", t, "--key-at-poll", std::to_string(poll) + "=x"});
    ASSERT_EQ(r.exitCode, ExitAborted) << "poll " << poll << ": " << r.err;
    EXPECT_EQ(ReadText(t + "/BIG.TXT"), "older\n");
    EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
    stoppedInBig = FileExists(t + "/NOISE.BIN");
  }
  EXPECT_TRUE(stoppedInBig) << "no poll fell into BIG.TXT's decode";
}

}  // namespace

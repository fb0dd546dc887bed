// Installers whose files are zstd groups, run by the headless engine, the
// stub on a terminal and unattended: a kept FileIfMissing file's data are
// skipped in its group and the files behind it arrive whole; a key stops a
// group's decode with nothing of the file left; files of several groups
// (one cut around a file that does not compress) install alike; a file of
// 5 GiB, past what the plain format's sizes hold, installs byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// A ConfirmDir's Space that jumps back in front of a group's files, which
// ran already: the group's frame begins again, and the second find gets
// the files whole too.
TEST(ZstdInstall, ASpaceThatJumpsBackBeginsTheGroupAgain) {
  TempDir dir;
  for (const char* host : {"/r/a/HOST.EXE", "/r/b/HOST.EXE"}) {
    std::string path = dir / host;
    ASSERT_EQ(system(("mkdir -p " + path.substr(0, path.rfind('/'))).c_str()), 0);
    WriteText(path, "host\n");
  }
  WriteText(dir / "a.txt", Manual(30000));
  WriteText(dir / "b.txt", Manual(50000));
  const std::string script =
      "probe \"HOST.EXE\"\n"
      "text 0 1 7 \"Searching\"\n"
      "mark\n"
      "search 0 2 7 \"\"\n"
      "file \"a.txt\" \"A.TXT\"\n"
      "file \"b.txt\" \"B.TXT\"\n"
      "confirm 0 3 7 \"this one?\"\n"
      "text 0 0 7 \"DONE\"\n";
  WriteText(dir / "t.zds", script);
  BuildOptions options;
  options.codec.zstd = true;
  BuildResult built =
      BuildInstaller(dir / "t.zds", script, ReadBytes(BinPath("zendrak-stub")), options);
  ASSERT_TRUE(built.ok) << built.error;
  WriteBytes(dir / "inst", built.installer);
  SimResult r = RunSim(dir / "inst", {"--root", dir / "r", "--keys", "Space Enter"});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  EXPECT_EQ(r.Row(0), "DONE") << r.out;
  for (const char* host : {"/r/a/", "/r/b/"}) {
    EXPECT_EQ(ReadText(dir / host + "A.TXT"), Manual(30000)) << host;
    EXPECT_EQ(ReadText(dir / host + "B.TXT"), Manual(50000)) << host;
  }
}

// 5 GiB of zeros (a sparse source) from an installer of a few hundred KB:
// the group's file has 64-bit sizes in the manifest only. The installed
// file is a hole from end to end (a whole MiB of zeros is one), so a
// seek for data that finds none shows every byte to be zero.
TEST(ZstdInstall, AFileOf5GiBOfZerosInstallsByteForByte) {
  TempDir dir;
  constexpr off_t Size = off_t{5} << 30;
  int fd = open((dir / "zeros").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, Size), 0);
  close(fd);
  WriteText(dir / "t.zds", "file \"zeros\" \"ZEROS\"\n");
  CommandResult build = RunCommand(
      {BinPath("zendrak"), "build", "--codec", "zstd:1", dir / "t.zds", "-o", dir / "inst"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  struct stat st, stub;
  ASSERT_EQ(stat((dir / "inst").c_str(), &st), 0);
  ASSERT_EQ(stat(BinPath("zendrak-stub").c_str(), &stub), 0);
  EXPECT_LT(st.st_size - stub.st_size, 1 << 20) << "beside the stub";
  CommandResult list = RunCommand({BinPath("zendrak"), "list", dir / "inst"});
  EXPECT_NE(list.out.find("\"ZEROS\" 0644"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("stream 0 -> 5368709120 bytes"), std::string::npos) << list.out;

  std::string target = dir / "target";
  CommandResult run = RunCommand({dir / "inst", "--unattended", "--target", target});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "installed " + target + "/ZEROS\n");
  fd = open((target + "/ZEROS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, Size);
  off_t data = lseek(fd, 0, SEEK_DATA);
  if (data < 0) {
    EXPECT_EQ(errno, ENXIO) << "no data from the start on: all of it zeros";
  }
  // A file system that keeps no holes: every byte read.
  std::vector<char> block(1 << 20);
  off_t nonzero = -1;
  for (off_t at = data; data >= 0 && nonzero < 0 && at < Size;) {
    ssize_t n = pread(fd, block.data(), block.size(), at);
    ASSERT_GT(n, 0);
    for (ssize_t i = 0; i < n && nonzero < 0; ++i)
      if (block[static_cast<size_t>(i)] != 0) nonzero = at + i;
    at += n;
  }
  close(fd);
  EXPECT_EQ(nonzero, -1) << "a byte other than zero";
}

}  // namespace

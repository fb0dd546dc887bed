// The aarch64 stub under qemu-aarch64 does what the x86-64 one does: the
// installer of the sample tree installs it exactly unattended, and its
// --check, --extract, --list and --version say what the x86-64 one's say
// but for the machine's name and the sizes. Skipped where the build has no
// aarch64 stub or qemu-aarch64 is missing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/aarch64_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/sample_tree.h"
#include "tests/support/tool_runner.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The sample tree, and its installer for each machine: MACHINE/inst.
struct TwoInstallers {
  TempDir dir;

  TwoInstallers() {
    MakeSampleTree(dir / "root");
    WriteText(dir / "t.zds", "text 0 1 7 \"\"\ntree \"root\" \"app/\"\ntext 0 0 7 \"DONE\"\n");
    for (const char* machine : {"x86_64", "aarch64"}) {
      mkdir((dir / machine).c_str(), 0755);
      CommandResult r = RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o",
                                    dir / machine + "/inst", "--arch", machine});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }

  std::string Installer(const std::string& machine) const { return dir / machine + "/inst"; }

  // The installer of `machine` with `args`, under umask 022, in `cwd`:
  // the x86-64 one as it is, the aarch64 one under qemu-aarch64.
  CommandResult Run(const std::string& machine, const std::vector<std::string>& args,
                    const std::string& cwd) const {
    std::vector<std::string> program = {Installer(machine)};
    program.insert(program.end(), args.begin(), args.end());
    if (machine == "aarch64") program = UnderQemu(program);
    std::vector<std::string> argv = {"/bin/sh", "-c", "umask 022 && exec \"$@\"", "sh"};
    argv.insert(argv.end(), program.begin(), program.end());
    return RunCommand(argv, cwd);
  }

  // What the x86-64 one says, as the aarch64 one would say it.
  std::string AsAarch64(const std::string& x86) const {
    return Replaced(Replaced(x86, Installer("x86_64"), Installer("aarch64")), "for x86_64",
                    "for aarch64");
  }
};

TEST(Aarch64Stub, UnattendedInstallsTheSampleTreeExactly) {
  SKIP_WITHOUT_AARCH64();
  TwoInstallers x;
  CommandResult runs[2];
  const char* machines[] = {"x86_64", "aarch64"};
  for (int i = 0; i < 2; ++i) {
    std::string target = x.dir / (std::string("target-") + machines[i]);
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    runs[i] = x.Run(machines[i], {"--unattended"}, target);
    EXPECT_EQ(runs[i].exitCode, 0) << machines[i] << ": " << runs[i].err;
    // Names, kinds, contents, links, bits and stamps.
    EXPECT_EQ(Joined(TreeDifferences(x.dir / "root", target + "/app")), "") << machines[i];
  }
  EXPECT_NE(runs[1].out.find("linked app/lib/libx.so -> libx.so.1\n"), std::string::npos)
      << runs[1].out;
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
}

TEST(Aarch64Stub, CheckAndExtractSayWhatTheX86OnesSay) {
  SKIP_WITHOUT_AARCH64();
  TwoInstallers x;
  CommandResult check[2], extract[2];
  const char* machines[] = {"x86_64", "aarch64"};
  for (int i = 0; i < 2; ++i) {
    check[i] = x.Run(machines[i], {"--check"}, x.dir.path);
    EXPECT_EQ(check[i].exitCode, 0) << machines[i] << ": " << check[i].err;
    std::string out = x.dir / (std::string("extracted-") + machines[i]);
    extract[i] = x.Run(machines[i], {"--extract", out}, x.dir.path);
    EXPECT_EQ(extract[i].exitCode, 0) << machines[i] << ": " << extract[i].err;
    EXPECT_EQ(Joined(TreeDifferences(x.dir / "root", out + "/app")), "") << machines[i];
  }
  EXPECT_EQ(check[1].out, x.Installer("aarch64") + ": sound, 8 records, for aarch64\n");
  EXPECT_EQ(check[1].out, x.AsAarch64(check[0].out));
  EXPECT_EQ(extract[1].out, extract[0].out);
  EXPECT_NE(extract[1].out.find("  \"app/lib/empty\" (directory)\n"), std::string::npos)
      << extract[1].out;
  // And what zendrak says of it, from the stub's ELF header.
  EXPECT_EQ(RunCommand({BinPath("zendrak"), "check", x.Installer("aarch64")}).out, check[1].out);
}

TEST(Aarch64Stub, ListAndVersionNameTheMachine) {
  SKIP_WITHOUT_AARCH64();
  TwoInstallers x;
  CommandResult list = x.Run("aarch64", {"--list"}, x.dir.path);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, RunCommand({BinPath("zendrak"), "list", x.Installer("aarch64")}).out);
  EXPECT_EQ(list.out.rfind("Installer: " + x.Installer("aarch64") + " (", 0), 0u) << list.out;
  EXPECT_NE(list.out.find(" bytes) for aarch64\n"), std::string::npos) << list.out;

  CommandResult version = x.Run("aarch64", {"--version"}, x.dir.path);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, x.AsAarch64(x.Run("x86_64", {"--version"}, x.dir.path).out));
  EXPECT_NE(version.out.find(" installer for aarch64\n"), std::string::npos) << version.out;
}

}  // namespace

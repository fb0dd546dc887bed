// A tree installed from its manifest, by the installer (headless) and by
// `zendrak extract`: contents, kinds, links, bits and stamps as in the
// source; what stands in the target is kept, replaced or refused by the
// rules of the installer (a replaced file gets the bits the manifest
// stores, whatever the old file's were).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/manifest_v1.h"
#include "tests/support/sample_tree.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

// The sample tree's installer, with a manifest of `version`: of version 1
// as the last release built it.
std::string Installer(const TempDir& dir, uint16_t version = ManifestVersion) {
  MakeSampleTree(dir / "root");
  WriteText(dir / "t.zds", "text 0 1 7 \"\"\ntree \"root\" \"app/\"\ntext 0 0 7 \"DONE\"\n");
  CommandResult r = RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o", dir / "inst"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (version == ManifestVersion1) {
    std::vector<uint8_t> v1 = AsVersion1(ReadBytes(dir / "inst"));
    EXPECT_FALSE(v1.empty());
    WriteBytes(dir / "inst", v1);
  }
  return dir / "inst";
}

std::string VersionName(uint16_t version) { return "Version" + std::to_string(version); }

// The headless installer under a umask of its own.
SimResult RunWithUmask(const std::string& installer, const std::string& target, const char* umask) {
  // The mask is set in a shell of its own and so never touches the test process. The last "sh"
  // becomes $0, which leaves the installer and its options as "$@"; exec puts the installer in the
  // shell's place, so its exit status comes through.
  return RunSimUnder({"/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$@\"", "sh"},
                     installer, {"--cwd", target});
}

// An empty list gives "", so a comparison with "" prints all the differences at once when it
// fails.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The umask the installer runs under, and the manifest's version.
class TreeInstallUmask : public testing::TestWithParam<std::tuple<const char*, uint16_t>> {};

TEST_P(TreeInstallUmask, TheInstallerGivesTheTreeAsItIs) {
  const char* umask = std::get<0>(GetParam());
  TempDir dir;
  std::string installer = Installer(dir, std::get<1>(GetParam()));
  std::string target = dir / (std::string("target-") + umask);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  SimResult r = RunWithUmask(installer, target, umask);
  EXPECT_EQ(r.Row(0), "DONE") << r.out;
  EXPECT_EQ(Joined(TreeDifferences(dir / "root", target + "/app", std::stoi(umask, nullptr, 8))),
            "");
  if (std::string(umask) != "022") return;
  // Byte for byte and link for link as the source (diff does not see modes).
  CommandResult diff =
      RunCommand({"/usr/bin/diff", "-r", "--no-dereference", dir / "root", dir / "target-022/app"});
  EXPECT_EQ(diff.exitCode, 0) << diff.out;
}

TEST(TreeInstall, ExtractGivesTheTreeAsItIs) {
  TempDir dir;
  std::string installer = Installer(dir);
  // The shell gives the tool a mask of 022 whatever the test itself runs under.
  CommandResult x = RunCommand({"/bin/sh", "-c", "umask 022 && exec \"$@\"", "sh",
                                BinPath("zendrak"), "extract", installer, "-C", dir / "out"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(Joined(TreeDifferences(dir / "root", dir / "out/app")), "");
  // Extraction names directories and links as well as files. This directory holds nothing, so no
  // file record could have brought it along.
  EXPECT_NE(x.out.find("  \"app/lib/empty\" (directory)\n"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find("  \"app/lib/libx.so\" -> \"libx.so.1\" (link)\n"), std::string::npos)
      << x.out;
}

// The stub's own options on the same installer: --unattended installs,
// --extract writes the tree as zendrak extract does (and says so line for
// line).
TEST_P(TreeInstallUmask, TheStubsOwnOptionsGiveTheTreeAsItIs) {
  const char* umask = std::get<0>(GetParam());
  TempDir dir;
  std::string installer = Installer(dir, std::get<1>(GetParam()));
  CommandResult tool =
      RunCommand({BinPath("zendrak"), "extract", installer, "-C", dir / "by-tool"});
  ASSERT_EQ(tool.exitCode, 0) << tool.err;
  unsigned bits = static_cast<unsigned>(std::stoi(umask, nullptr, 8));
  std::vector<std::string> stub = {
      "/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$@\"", "sh", installer};
  std::string target = dir / (std::string("target-") + umask);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  std::vector<std::string> run = stub;
  run.push_back("--unattended");
  CommandResult r = RunCommand(run, target);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Joined(TreeDifferences(dir / "root", target + "/app", bits)), "");
  for (const char* line : {"made directory app/lib/empty\n",
                           "linked app/lib/libx.so -> libx.so.1\n", "installed app/private/key\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;

  std::string out = dir / (std::string("extracted-") + umask) + "/new";
  std::vector<std::string> extract = stub;
  extract.insert(extract.end(), {"--extract", out});
  r = RunCommand(extract, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, tool.out);
  EXPECT_EQ(Joined(TreeDifferences(dir / "root", out + "/app", bits)), "");
}

INSTANTIATE_TEST_SUITE_P(Umasks, TreeInstallUmask,
                         testing::Combine(testing::Values("022", "077"),
                                          testing::Values(ManifestVersion1, ManifestVersion)),
                         [](const testing::TestParamInfo<std::tuple<const char*, uint16_t>>& row) {
                           return std::string("Umask") + std::get<0>(row.param) + "_" +
                                  VersionName(std::get<1>(row.param));
                         });

// --list and --check give what zendrak list and check give, of either
// version.
class TreeInstallVersion : public testing::TestWithParam<uint16_t> {};

TEST_P(TreeInstallVersion, TheStubsListAndCheckAreZendraksOwn) {
  TempDir dir;
  std::string installer = Installer(dir, GetParam());
  CommandResult list = RunCommand({BinPath("zendrak"), "list", installer});
  CommandResult stubList = RunCommand({installer, "--list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(stubList.exitCode, 0) << stubList.err;
  EXPECT_EQ(stubList.out, list.out);
  EXPECT_NE(list.out.find("directory                \"app/lib/empty\" 0750"), std::string::npos)
      << list.out;
  CommandResult check = RunCommand({BinPath("zendrak"), "check", installer});
  CommandResult stubCheck = RunCommand({installer, "--check"});
  EXPECT_EQ(stubCheck.exitCode, 0) << stubCheck.err;
  EXPECT_EQ(stubCheck.out, check.out);
  // zendrak check warns about the absolute link; the installer reports
  // only what makes it unsound.
  EXPECT_EQ(stubCheck.err, "");
  EXPECT_NE(list.out.find(", version " + std::to_string(GetParam()) + "\n"), std::string::npos)
      << list.out;
}

INSTANTIATE_TEST_SUITE_P(Versions, TreeInstallVersion,
                         testing::Values(ManifestVersion1, ManifestVersion),
                         [](const testing::TestParamInfo<uint16_t>& row) {
                           return VersionName(row.param);
                         });

// A directory whose stored bits lack u+rwx is made with them (it must be
// filled) and gets its own bits at the end; the others are made with
// theirs and get only their stamps.
TEST(TreeInstall, ADirectoryWithoutWriteBitsGetsItsOwnBitsOnceFilled) {
  TempDir dir;
  std::string root = dir / "root";
  std::filesystem::create_directories(root + "/ro");
  std::filesystem::create_directories(root + "/open/sub");
  WriteText(root + "/ro/file", "in a read-only directory\n");
  WriteText(root + "/open/file", "in an open one\n");
  // The bits are set by chmod so that the source does not depend on the test's own umask.
  for (const char* p : {"/ro/file", "/open/file"}) chmod((root + p).c_str(), 0644);
  chmod(root.c_str(), 0755);
  chmod((root + "/open").c_str(), 0755);
  chmod((root + "/open/sub").c_str(), 0700);
  // This has to come after ro/file is written: a directory without its write bit takes no new
  // entries from an ordinary user. The installer faces the same order.
  chmod((root + "/ro").c_str(), 0555);
  WriteText(dir / "t.zds", "tree \"root\" \"app/\"\n");
  CommandResult b = RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o", dir / "inst"});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  std::string target = dir / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  // A mask of 022 takes nothing from 0555, 0700, 0755 or 0644, so the stored bits are expected
  // unchanged.
  SimResult r = RunWithUmask(dir / "inst", target, "022");
  // The script draws no DONE, so the exit code has to show that the run ended well.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Joined(TreeDifferences(root, target + "/app")), "");
}

// An install over the same install: every directory is there already
// (and opened rather than made), every file and link is replaced, and the
// tree is the same, but for the directories' stamps, which an existing
// directory keeps as the files going into it leave them.
TEST(TreeInstall, ASecondRunOverTheFirstGivesTheSameTree) {
  TempDir dir;
  std::string installer = Installer(dir);
  std::string target = dir / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  // Both runs have to reach DONE; the second finds the output of the first in its way.
  for (int run = 0; run < 2; ++run) {
    SimResult r = RunWithUmask(installer, target, "022");
    EXPECT_EQ(r.Row(0), "DONE") << r.out;
  }
  std::vector<std::string> differences;
  for (const std::string& d : TreeDifferences(dir / "root", target + "/app")) {
    // A difference reads as entry, colon, blank, then what differs. A line beginning "/lib: stamp
    // " gives "/lib", which is appended to the installed tree's path and looked up there.
    std::string entry = d.substr(0, d.find(": "));
    struct stat st;
    // Dropped are stamp differences of directories alone. A file's stamp, or a directory's bits,
    // still fails the test.
    bool directoryStamp = d.find(": stamp ") != std::string::npos &&
                          stat((target + "/app" + entry).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!directoryStamp) differences.push_back(d);
  }
  EXPECT_EQ(Joined(differences), "");
  EXPECT_TRUE(Leftovers(target).empty());
}

// Extracting again into the same directory replaces a file the first
// extraction left read-only, with the bits the manifest stores, as the
// installer does: zendrak extract and the stub's --extract alike.
TEST(TreeInstall, ExtractingAgainReplacesAReadOnlyFile) {
  TempDir dir;
  std::string installer = Installer(dir);
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{BinPath("zendrak"), "extract", installer, "-C", dir / "out"},
        std::vector<std::string>{installer, "--extract", dir / "out"}}) {
    CommandResult first = RunCommand(argv, dir.path);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(chmod((dir / "out/app/bin/tool").c_str(), 0444), 0);
    CommandResult again = RunCommand(argv, dir.path);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    struct stat st;
    ASSERT_EQ(stat((dir / "out/app/bin/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0200u) << argv[0];
    std::filesystem::remove_all(dir / "out");
  }
}

struct Conflict {
  const char* label;
  std::function<void(const std::string& app, const std::string& outside)> before;
  std::string stop;  // the path of the stop; empty: the run ends as it should
  std::function<void(const std::string& app, const std::string& outside)> check;
  std::string reason{};  // the system's reason, on the row below the stop's message
};

// A std::function has no readable form, so failures show the label.
void PrintTo(const Conflict& c, std::ostream* os) { *os << c.label; }

// lstat does not follow links, so a link is told as "link" whatever it leads to, and also when it
// leads nowhere. "none" stands for any failed lookup.
std::string Kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "none";
  return S_ISDIR(st.st_mode)   ? "dir"
         : S_ISLNK(st.st_mode) ? "link"
         : S_ISREG(st.st_mode) ? "file"
                               : "other";
}

// bin/tool stands there with `old` bits: it is replaced, and gets the
// bits the manifest stores (the source's 0755) less the umask, whatever
// the old ones were.
Conflict StoredBitsOver(const char* label, mode_t old) {
  return Conflict{label,
                  [old](const std::string& app, const std::string&) {
                    std::filesystem::create_directories(app + "/bin");
                    WriteText(app + "/bin/tool", "old");
                    chmod((app + "/bin/tool").c_str(), old);
                  },
                  "",
                  [](const std::string& app, const std::string&) {
                    struct stat st;
                    ASSERT_EQ(stat((app + "/bin/tool").c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, 0755u);
                    EXPECT_EQ(ReadText(app + "/bin/tool"), "echo tool\n");
                  }};
}

class TreeInstallConflicts : public testing::TestWithParam<Conflict> {};

TEST_P(TreeInstallConflicts, WhatStandsInTheTarget) {
  TempDir dir;
  std::string installer = Installer(dir);
  std::string target = dir / "target", app = target + "/app", outside = dir / "outside";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  GetParam().before(app, outside);
  SimResult r = RunWithUmask(installer, target, "022");
  if (GetParam().stop.empty()) {
    EXPECT_EQ(r.Row(0), "DONE") << r.out;
  } else {
    EXPECT_EQ(r.Row(0), "ERROR! Can't write file " + GetParam().stop) << r.out;
    EXPECT_EQ(r.Row(1), GetParam().reason);
  }
  GetParam().check(app, outside);
  EXPECT_TRUE(Leftovers(target).empty());
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "ls -A " + outside}).out, "") << "nothing lands outside";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeInstallConflicts,
    testing::Values(
        Conflict{"aFileWhereADirectoryMustBe",
                 [](const std::string& app, const std::string&) {
                   mkdir(app.c_str(), 0755);
                   WriteText(app + "/lib", "a file");
                 },
                 "app/lib",
                 [](const std::string& app, const std::string&) {
                   EXPECT_EQ(ReadText(app + "/lib"), "a file");
                 },
                 "Not a directory"},
        Conflict{"aLinkWhereADirectoryMustBe",
                 [](const std::string& app, const std::string& outside) {
                   mkdir(app.c_str(), 0755);
                   ASSERT_EQ(symlink(outside.c_str(), (app + "/lib").c_str()), 0);
                 },
                 "app/lib",
                 [](const std::string& app, const std::string&) {
                   EXPECT_EQ(Kind(app + "/lib"), "link");
                 },
                 "Not a directory"},
        Conflict{"theTargetsTopAsALink",
                 [](const std::string& app, const std::string& outside) {
                   ASSERT_EQ(symlink(outside.c_str(), app.c_str()), 0);
                 },
                 "app",
                 [](const std::string& app, const std::string&) { EXPECT_EQ(Kind(app), "link"); },
                 "Not a directory"},
        Conflict{"anExistingDirectoryIsLeftAsItIs",
                 [](const std::string& app, const std::string&) {
                   mkdir(app.c_str(), 0755);
                   mkdir((app + "/lib").c_str(), 0700);
                   struct timespec ts[2] = {{100000000, 0}, {100000000, 0}};
                   utimensat(AT_FDCWD, (app + "/lib").c_str(), ts, 0);
                 },
                 "",
                 [](const std::string& app, const std::string&) {
                   struct stat st;
                   ASSERT_EQ(stat((app + "/lib").c_str(), &st), 0);
                   EXPECT_EQ(st.st_mode & 07777, 0700u);
                   EXPECT_EQ(ReadText(app + "/lib/libx.so.1"), "ELF-ish");
                 }},
        Conflict{"aLinkReplacesAFile",
                 [](const std::string& app, const std::string&) {
                   std::filesystem::create_directories(app + "/lib");
                   WriteText(app + "/lib/libx.so", "old");
                 },
                 "",
                 [](const std::string& app, const std::string&) {
                   EXPECT_EQ(Kind(app + "/lib/libx.so"), "link");
                   EXPECT_EQ(ReadText(app + "/lib/libx.so"), "ELF-ish");
                 }},
        Conflict{"aLinkReplacesALinkAndNotWhatItLeadsTo",
                 [](const std::string& app, const std::string& outside) {
                   std::filesystem::create_directories(app + "/lib");
                   ASSERT_EQ(
                       symlink((outside + "/nothing").c_str(), (app + "/lib/libx.so").c_str()), 0);
                 },
                 "",
                 [](const std::string& app, const std::string&) {
                   EXPECT_EQ(ReadText(app + "/lib/libx.so"), "ELF-ish");
                 }},
        Conflict{"aDirectoryWhereALinkGoes",
                 [](const std::string& app, const std::string&) {
                   std::filesystem::create_directories(app + "/lib/libx.so");
                 },
                 "app/lib/libx.so",
                 [](const std::string& app, const std::string&) {
                   EXPECT_EQ(Kind(app + "/lib/libx.so"), "dir");
                 },
                 "Is a directory"},
        StoredBitsOver("aReplacedFileGetsItsStoredBits", 0600),
        StoredBitsOver("aSetUserIdFileGetsItsStoredBitsOnly", 04755),
        StoredBitsOver("aReadOnlyFileInTheWayIsReplaced", 0444)),
    NamedBy(&Conflict::label));

}  // namespace

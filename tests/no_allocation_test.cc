// Nothing is allocated while records run: a run through every record kind
// allocates exactly what the decoder's reservation takes at start-up, on
// the terminal, unattended, and when the installer only reads its chain;
// with a manifest, whose bytes are read once at start-up, that one more;
// with a zstd group, its decoder's block, reserved at start-up, one more.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/driver.h"
#include "engine/installer_state.h"
#include "engine/run_options.h"
#include "platform/roots.h"
#include "platform/roots_testing.h"
#include "platform/target_file.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/fixtures.h"
#include "tests/support/in_process.h"
#include "tests/support/sample_tree.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tools/build_installer.h"

namespace {

std::string givenTarget;

void RunWholeInstaller() { RunInstaller(); }

void RunUnattended() {
  const char* why = "";
  if (!SetUnattendedRun(givenTarget.empty() ? nullptr : givenTarget.c_str(), false, false, why))
    return;
  RunInstaller();
}

void RunCheck() {
  runOptions.mode = RunMode::Check;
  RunInstaller();
}

// A payload of every record kind, plain or with a manifest; the search
// finds `host` under `root`.
struct Scene {
  TempDir dir;
  std::string root = dir / "disk";
  std::string host = root + "/games/host";
  std::string target = dir / "typed";
  std::string installer;
  explicit Scene(bool manifest);
  ~Scene() { PlatformOverrideRoots(nullptr, 0); }
};

// The allocations of `body`, run in the scene's directory.
long AllocationsOf(const Scene& scene, void (*body)(), int& code) {
  ScopedCwd cwd(scene.dir.path);
  if (!cwd.Entered()) return -1;
  StartCountingAllocations();
  code = RunEngine(body, scene.installer.c_str());
  return StopCountingAllocations();
}

Scene::Scene(bool manifest) {
  EXPECT_EQ(system(("mkdir -p " + host + " " + root + "/other/a/b").c_str()), 0);
  WriteText(host + "/MAIN.EXE", "host");

  std::string big(20000, 'z');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);

  PayloadWriter p;
  p.ScreenImage(Compress(FilledImage(0xB0, 0x1F)));
  p.Text(RecordKind::ShowText, 67, 21, 0, "");
  p.WaitKey();
  AddSearchRecords(p);
  p.Text(RecordKind::ShowText, 7, 24, 0x04, "");
  p.File('F', 0x0E40, 0x2241, "BIG.DAT", Compress(big));
  p.File('+', 0x0E40, 0x2241, "README.TXT", Compress(std::string("read me\n")));
  p.File('F', 0x0E40, 0x2241, "SETUP", Compress(std::string("#!/bin/sh\nexit 0\n")));
  p.WaitKey();
  p.RunProgram("SETUP arg");
  p.Text(RecordKind::ShowText, 0, 0, 7, "done");
  installer = dir / "test.installer";
  WriteBytes(installer, manifest ? WithManifest(p.Finish()) : p.Finish());
  const char* roots[] = {root.c_str()};
  PlatformOverrideRoots(roots, 1);
}

class NoAllocation : public testing::TestWithParam<bool> {
 protected:
  // The decoder's blocks, and the manifest's bytes.
  long Expected() const { return CountReservationAllocations() + (GetParam() ? 1 : 0); }

  // An unattended run into `target`, or into the search's find when empty.
  void ExpectAnUnattendedRunAllocatesOnlyTheDecoderBlocks(const Scene& scene,
                                                          const std::string& target) {
    long reservation = Expected();
    givenTarget = target;
    int code = -1;
    long during = AllocationsOf(scene, RunUnattended, code);
    EXPECT_EQ(code, 0) << target;
    EXPECT_EQ(during, reservation) << "allocations beyond the decoder's blocks, target " << target;
    EXPECT_TRUE(FileExists((target.empty() ? scene.host : target) + "/BIG.DAT"));
  }
};

TEST_P(NoAllocation, AWholeRunAllocatesOnlyTheDecoderBlocks) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  Scene scene(GetParam());
  const std::string& target = scene.target;
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);

  // The search finds the host, Space searches on and finds nothing, then the
  // path is typed.
  SimClearKeys();
  SimAddKey('x', SimArrival::OnWait);
  SimAddKey(KeySpace, SimArrival::OnWait);
  for (char c : target + "/") SimAddKey(static_cast<uint8_t>(c), SimArrival::OnWait);
  SimAddKey(KeyEnter, SimArrival::OnWait);
  SimAddKey('y', SimArrival::OnWait);

  long reservation = Expected();
  int code = -1;
  long during = AllocationsOf(scene, RunWholeInstaller, code);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(installer.message.chars), installer.message.length),
      "done");
  EXPECT_EQ(during, reservation) << "allocations beyond the decoder's blocks";
  EXPECT_TRUE(FileExists(target + "/BIG.DAT"));
}

// Unattended: the search's find taken, and a given target made with its
// parents; a line for every file and the program.
TEST_P(NoAllocation, AnUnattendedRunAllocatesOnlyTheDecoderBlocks) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  Scene scene(GetParam());
  ExpectAnUnattendedRunAllocatesOnlyTheDecoderBlocks(scene, "");
}

TEST_P(NoAllocation, AnUnattendedRunIntoAGivenTargetAllocatesOnlyTheDecoderBlocks) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  Scene scene(GetParam());
  ExpectAnUnattendedRunAllocatesOnlyTheDecoderBlocks(scene, scene.dir / "new/target");
}

TEST_P(NoAllocation, ACheckAllocatesOnlyTheDecoderBlocks) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  Scene scene(GetParam());
  long reservation = Expected();
  int code = -1;
  long during = AllocationsOf(scene, RunCheck, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(during, reservation) << "allocations beyond the decoder's blocks";
}

INSTANTIATE_TEST_SUITE_P(Installers, NoAllocation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                           return row.param ? "Manifest" : "Plain";
                         });

// A tree's directories, links and modes, made while records run, on the
// terminal, unattended and extracted: still nothing allocated beyond the
// decoder's blocks and the manifest.
std::string extractTo;

void RunTreeUnattended() {
  const char* why = "";
  if (SetUnattendedRun(nullptr, false, true, why)) RunInstaller();
}

void RunTreeExtract() {
  runOptions.mode = RunMode::Extract;
  runOptions.extractDir = extractTo.c_str();
  RunInstaller();
}

struct TreeRun {
  const char* name;
  void (*body)();
  bool extract;
  bool zstd = false;  // the files in a zstd group, whose decoder is one more block
};

void PrintTo(const TreeRun& r, std::ostream* os) { *os << r.name; }

class NoAllocationTree : public testing::TestWithParam<TreeRun> {};

TEST_P(NoAllocationTree, WithDirectoriesAndLinks) {
  if (!AllocationCountAvailable()) GTEST_SKIP() << "the sanitizers replace the allocator";
  TempDir dir;
  MakeSampleTree(dir / "root");
  const std::string script = "tree \"root\" \"app/\"\ntext 0 0 7 \"done\"\n";
  BuildOptions options;
  options.codec.zstd = GetParam().zstd;
  BuildResult built =
      BuildInstaller(dir / "t.zds", script, std::vector<uint8_t>(64, 0x90), options);
  ASSERT_TRUE(built.ok) << built.error;
  std::string installerPath = dir / "tree.installer";
  WriteBytes(installerPath, built.installer);
  ASSERT_EQ(mkdir((dir / "target").c_str(), 0755), 0);
  extractTo = dir / "target/out";

  long reservation = CountReservationAllocations() + (GetParam().zstd ? 1 : 0);
  int code = -1;
  long during = -1;
  {
    ScopedCwd cwd(dir / "target");
    ASSERT_TRUE(cwd.Entered());
    StartCountingAllocations();
    code = RunEngine(GetParam().body, installerPath.c_str());
    during = StopCountingAllocations();
    PlatformReleaseTargetDirectory();
  }
  EXPECT_EQ(code, 0);
  if (!GetParam().extract) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(installer.message.chars),
                          installer.message.length),
              "done");
  }
  EXPECT_EQ(during, reservation + 1) << "allocations beyond the decoder's blocks and the manifest";
  EXPECT_TRUE(
      TreeDifferences(dir / "root", GetParam().extract ? extractTo + "/app" : dir / "target/app")
          .empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, NoAllocationTree,
                         testing::Values(TreeRun{"OnTheTerminal", RunWholeInstaller, false},
                                         TreeRun{"Unattended", RunTreeUnattended, false},
                                         TreeRun{"Extracted", RunTreeExtract, true},
                                         TreeRun{"ZstdOnTheTerminal", RunWholeInstaller, false,
                                                 true},
                                         TreeRun{"ZstdUnattended", RunTreeUnattended, false, true},
                                         TreeRun{"ZstdExtracted", RunTreeExtract, true, true}),
                         NamedBy(&TreeRun::name));

}  // namespace

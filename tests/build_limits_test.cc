// The limits of a build: 65535 records, no source over 2 GiB, 64 MiB of
// manifest, an installer below 2 GiB. Each is refused with its own message
// and the place in the script that passes it, and a build just inside it
// succeeds.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/build_plan.h"
#include "tools/build_report.h"
#include "tools/installer_output.h"
#include "tools/script.h"

namespace {

const std::vector<uint8_t> Stub(64, 0x90);

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

BuildResult Build(const TempDir& dir, const std::string& script, bool plain = false) {
  WriteText(dir / "t.zds", script);
  BuildOptions options;
  options.plain = plain;
  return BuildInstaller(dir / "t.zds", script, Stub, options);
}

void MakeSparse(const std::string& path, off_t size) {
  WriteText(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(BuildLimits, RecordCount) {
  TempDir dir;
  BuildResult most = Build(dir, Repeat("wait\n", 65535));
  ASSERT_TRUE(most.ok) << most.error;
  EXPECT_EQ(most.recordCount, 65535);
  BuildResult over = Build(dir, Repeat("wait\n", 65536));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, dir / "t.zds:65536:1: more than 65535 records");
  // A tree's files count together, at the tree.
  mkdir((dir / "d").c_str(), 0755);
  WriteText(dir / "d/a", "a");
  WriteText(dir / "d/b", "b");
  BuildResult tree = Build(dir, Repeat("wait\n", 65534) + "tree \"d\"\n");
  EXPECT_FALSE(tree.ok);
  EXPECT_EQ(tree.error, dir / "t.zds:65535:1: more than 65535 records");
}

TEST(BuildLimits, SourceOver2GiB) {
  TempDir dir;
  mkdir((dir / "d").c_str(), 0755);
  MakeSparse(dir / "d/big", off_t{1} << 31);
  BuildResult file = Build(dir, "wait\nfile \"d/big\" \"BIG\"\n");
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, dir / "t.zds:2:6: \"d/big\" is too large for an installer");
  BuildResult tree = Build(dir, "wait\ntree \"d\" \"x/\"\n");
  EXPECT_FALSE(tree.ok);
  EXPECT_EQ(tree.error, dir / "t.zds:2:6: \"d/big\" is too large for an installer");
}

TEST(BuildLimits, ManifestOver64MiB) {
  TempDir dir;
  mkdir((dir / "d").c_str(), 0755);
  // A link of the longest target takes about 4 KiB of manifest.
  const std::string target(4095, 't');
  for (int i = 0; i < 16300; ++i)
    ASSERT_EQ(symlink(target.c_str(), (dir / "d/" + std::to_string(i)).c_str()), 0);
  BuildResult r = Build(dir, "wait\ntree \"d\"\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            dir / "t.zds: the tree's directories and links need more than 64 MiB of manifest");
  // Without a manifest the links are only counted in a warning.
  BuildResult plain = Build(dir, "wait\ntree \"d\"\n", true);
  EXPECT_TRUE(plain.ok) << plain.error;
}

// The stub, the manifest's room and the trailer must fit below 2 GiB before
// any record: the planner is given the stub's size, no stub is made.
TEST(BuildLimits, StubAndManifest) {
  TempDir dir;
  const std::string path = dir / "t.zds";
  ParsedScript script;
  ScriptMessage parseError;
  ASSERT_TRUE(ParseScript("wait\n", script, parseError));
  for (bool plain : {true, false}) {
    BuildOptions options;
    options.plain = plain;
    auto plan = [&](uint64_t stubSize, BuildPlan& p) {
      BuildResult r;
      BuildReport report{path, options.progress, r};
      bool ok = PlanBuild(script.statements, stubSize, options, report, p);
      EXPECT_EQ(ok, r.error.empty());
      return r.error;
    };
    BuildPlan sized;
    ASSERT_EQ(plan(0, sized), "");
    EXPECT_EQ(sized.manifestSize == 0, plain);
    uint64_t most = uint64_t{INT32_MAX} - 10 - sized.manifestSize;
    BuildPlan fits, over;
    EXPECT_EQ(plan(most, fits), "") << "plain " << plain;
    EXPECT_EQ(plan(most + 1, over), path + ": the stub is too large") << "plain " << plain;
  }
}

// An output that starts `at` bytes into the installer and keeps nothing: a
// build that reaches 2 GiB without writing it.
class FarOutput : public InstallerOutput {
 public:
  explicit FarOutput(uint64_t at) { size_ = at; }
  bool Write(const uint8_t* /*data*/, size_t size) override {
    size_ += size;
    return true;
  }
  bool WriteAt(uint64_t /*offset*/, const uint8_t* /*data*/, size_t /*size*/) override {
    return true;
  }
};

struct GrowthCase {
  const char* label;
  std::string script;
  int64_t room;  // the bytes left behind the stub for records and trailer
  std::string error;
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.label; }

// Plain, so that only the stub, the records and the trailer count.
constexpr int64_t Trailer = 10, WaitRecord = 8, HeadOfA = 8 + 5 + 1;

const std::vector<GrowthCase> GrowthCases = {
    {"a record just fits", "wait\n", WaitRecord + Trailer, ""},
    {"a record passes 2 GiB", "wait\n", WaitRecord + Trailer - 1,
     "@/t.zds: the installer grows beyond 2 GiB; its positions are 32-bit"},
    {"a file's stream passes 2 GiB", "file \"one\" \"A\"\n", HeadOfA + Trailer,
     "@/t.zds:1:6: the installer grows beyond 2 GiB here; its positions are 32-bit"},
    {"an empty file just fits", "file \"empty\" \"A\"\n", HeadOfA + Trailer, ""},
    {"an empty file's head passes 2 GiB", "file \"empty\" \"A\"\n", HeadOfA + Trailer - 1,
     "@/t.zds:1:6: the installer grows beyond 2 GiB here; its positions are 32-bit"},
};

class BuildGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(BuildGrowth, InstallerBelow2GiB) {
  const GrowthCase& k = GetParam();
  TempDir dir;
  WriteText(dir / "one", "x");
  WriteText(dir / "empty", "");
  WriteText(dir / "t.zds", k.script);
  BuildOptions options;
  options.plain = true;
  uint64_t start = uint64_t{INT32_MAX} - Stub.size() - static_cast<uint64_t>(k.room);
  FarOutput out(start);
  BuildResult r = BuildInstallerTo(dir / "t.zds", k.script, Stub, options, out);
  EXPECT_EQ(r.ok, k.error.empty()) << r.error;
  EXPECT_EQ(r.error, Fill(k.error, dir.path));
  if (r.ok) {
    EXPECT_EQ(out.Size(), uint64_t{INT32_MAX});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BuildGrowth, testing::ValuesIn(GrowthCases),
                         NamedBy(&GrowthCase::label));

}  // namespace

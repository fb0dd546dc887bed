// A zstd build's plan: its runs of files become groups, cut at 256 MiB of
// input and around a file that does not compress; each group's carriers
// stand in front of its files, at the field in force, and in front of a
// ResumeMark that lies between the last text record and the files (a
// ConfirmDir's Space lands behind it with another field); the tree's
// directories keep their places among the records.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_groups.h"
#include "tools/build_plan.h"
#include "tools/build_report.h"
#include "tools/script.h"

namespace {

struct Planned {
  bool ok = false;
  std::string error;
  BuildPlan plan;
};

Planned Plan(const TempDir& dir, const std::string& script, const char* codec = "zstd") {
  Planned p;
  ParsedScript parsed;
  ScriptMessage message;
  EXPECT_TRUE(ParseScript(script, parsed, message)) << message.text;
  BuildOptions options;
  std::string why;
  EXPECT_TRUE(ParseCodecChoice(codec, options.codec, why));
  options.codecGiven = true;
  BuildResult result;
  std::string path = dir / "t.zds";
  BuildReport report{path, options.progress, result};
  p.ok = PlanBuild(parsed.statements, 64, options, report, p.plan);
  p.error = result.error;
  return p;
}

// The chain as letters: T text (with its field), C a carrier (with its
// field and group), F a file (with its group), M mark, W wait, S screen.
std::string Shape(const BuildPlan& plan) {
  std::string s;
  for (const PlannedRecord& r : plan.records) {
    if (!s.empty()) s += ' ';
    if (r.isFile) {
      s += "F" + std::to_string(r.group);
      continue;
    }
    RecordKind kind = KindOf(r.bytes[7]);
    auto field = [&] {
      return std::to_string(r.bytes[8]) + "," + std::to_string(r.bytes[9]) + "," +
             std::to_string(r.bytes[10]);
    };
    if (r.isCarrier)
      s += "C" + std::to_string(r.group) + "(" + field() + ")";
    else if (kind == RecordKind::ShowText || kind == RecordKind::ConfirmDir)
      s += std::string(kind == RecordKind::ShowText ? "T" : "K") + "(" + field() + ")";
    else
      s += kind == RecordKind::ResumeMark ? "M" : kind == RecordKind::WaitKey ? "W" : "S";
  }
  return s;
}

struct Placement {
  const char* label;
  const char* script;
  const char* shape;
};

const Placement Placements[] = {
    {"behind the last text, at its field",
     "text 1 2 31 \"x\"\nfile \"a\" \"A\"\nfile \"b\" \"B\"\n", "T(1,2,31) C0(1,2,31) F0 F0"},
    {"no text before: the field the installer starts with", "file \"a\" \"A\"\n", "C0(0,0,7) F0"},
    {"a wait between: right in front of the files", "text 1 2 3 \"x\"\nwait\nfile \"a\" \"A\"\n",
     "T(1,2,3) W C0(1,2,3) F0"},
    {"a mark between: in front of the mark",
     "text 1 2 3 \"x\"\nmark\nwait\nfile \"a\" \"A\"\nconfirm 4 5 6 \"y\"\n",
     "T(1,2,3) C0(1,2,3) M W F0 K(4,5,6)"},
    {"a mark before the text counts not",
     "mark\ntext 1 2 3 \"x\"\nfile \"a\" \"A\"\nconfirm 4 5 6 \"y\"\n",
     "M T(1,2,3) C0(1,2,3) F0 K(4,5,6)"},
    {"a screen ends a group",
     "text 1 2 3 \"x\"\nfile \"a\" \"A\"\nscreen \"s.txt\"\nfile \"b\" \"B\"\n",
     "T(1,2,3) C0(1,2,3) F0 S C1(1,2,3) F1"},
    {"two groups behind one mark",
     "text 1 2 3 \"x\"\nmark\nfile \"a\" \"A\"\nwait\nfile \"b\" \"B\"\n",
     "T(1,2,3) C0(1,2,3) C1(1,2,3) M F0 W F1"},
    {"the field of the last text record", "text 1 2 3 \"x\"\ntext 9 8 7 \"\"\nfile \"a\" \"A\"\n",
     "T(1,2,3) T(9,8,7) C0(9,8,7) F0"},
};

class GroupPlacement : public testing::TestWithParam<Placement> {};

TEST_P(GroupPlacement, CarriersStandWhereTheyChangeNothing) {
  TempDir dir;
  WriteText(dir / "a", "a file\n");
  WriteText(dir / "b", "b file\n");
  WriteText(dir / "s.txt", "Screen\n");
  Planned p = Plan(dir, GetParam().script);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(Shape(p.plan), GetParam().shape);
  for (size_t k = 0; k < p.plan.groups.size(); ++k) {
    const PlannedGroup& g = p.plan.groups[k];
    EXPECT_TRUE(p.plan.records[g.firstCarrier].isCarrier);
    EXPECT_TRUE(p.plan.records[g.firstFile].isFile);
    EXPECT_EQ(g.level, 19);
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, GroupPlacement, testing::ValuesIn(Placements),
                         NamedBy(&Placement::label));

void MakeSparse(const std::string& path, off_t size) {
  WriteText(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(GroupPlan, AGroupEndsBefore256MiBAndAFileLargerIsOneAlone) {
  TempDir dir;
  MakeSparse(dir / "a", 150 << 20);
  MakeSparse(dir / "b", 100 << 20);
  MakeSparse(dir / "c", 10 << 20);
  MakeSparse(dir / "d", off_t{3} << 30);  // of any size, past 2 GiB
  WriteText(dir / "e", "e\n");
  Planned p = Plan(dir,
                   "file \"a\" \"A\"\nfile \"b\" \"B\"\nfile \"c\" \"C\"\nfile \"d\" \"D\"\n"
                   "file \"e\" \"E\"\n");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.plan.groups.size(), 4u);
  EXPECT_EQ(p.plan.groups[0].files, 2u);  // 250 MiB
  EXPECT_EQ(p.plan.groups[1].files, 1u);  // c: 260 MiB would pass the cap
  EXPECT_EQ(p.plan.groups[2].files, 1u);  // d alone
  EXPECT_EQ(p.plan.groups[3].files, 1u);
  // 3 GiB may compress to more than one carrier holds: two, both in front.
  EXPECT_EQ(p.plan.groups[2].carriers, 2u);
  EXPECT_EQ(Shape(p.plan), "C0(0,0,7) F0 F0 C1(0,0,7) F1 C2(0,0,7) C2(0,0,7) F2 C3(0,0,7) F3");
}

TEST(GroupPlan, AFileThatDoesNotCompressIsAGroupOfItsOwnAtLevel1) {
  TempDir dir;
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(300 << 10);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  WriteBytes(dir / "noise", noise);
  std::string text;
  while (text.size() < (300 << 10)) text += "a line of text that compresses well\n";
  WriteText(dir / "text", text);
  Planned p = Plan(dir,
                   "file \"text\" \"A\"\nfile \"noise\" \"N\"\nfile \"text\" \"B\"\n"
                   "file \"text\" \"C\"\n",
                   "zstd:max");
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.plan.groups.size(), 3u);
  EXPECT_EQ(p.plan.groups[0].level, 22);
  EXPECT_TRUE(p.plan.groups[0].longWindow);
  EXPECT_EQ(p.plan.groups[1].level, 1);
  EXPECT_FALSE(p.plan.groups[1].longWindow);
  EXPECT_EQ(p.plan.groups[1].files, 1u);
  EXPECT_EQ(p.plan.groups[2].files, 2u);
}

TEST(GroupPlan, TheTreesDirectoriesKeepTheirPlacesAmongTheRecords) {
  TempDir dir;
  mkdir((dir / "t").c_str(), 0755);
  mkdir((dir / "t/sub").c_str(), 0755);
  WriteText(dir / "t/a", "a\n");
  WriteText(dir / "t/sub/b", "b\n");
  Planned p = Plan(dir, "text 0 0 7 \"x\"\ntree \"t\" \"app/\"\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(Shape(p.plan), "T(0,0,7) C0(0,0,7) F0 F0");
  const std::vector<PlannedDirectory>& d = p.plan.manifest.directories;
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].name, "app");
  EXPECT_EQ(d[0].point, 2u);  // before the first file, behind the carrier
  EXPECT_EQ(d[1].name, "app/sub");
  EXPECT_EQ(d[1].point, 3u);
}

TEST(GroupPlan, LzssPlansNoGroups) {
  TempDir dir;
  WriteText(dir / "a", "a\n");
  Planned p = Plan(dir, "file \"a\" \"A\"\n", "lzss");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.plan.groups.empty());
  EXPECT_EQ(Shape(p.plan), "F4294967295");
}

}  // namespace

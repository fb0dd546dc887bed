// `tree` in a script: a real source tree becomes file records in byte order
// of their paths, with the manifest's modes, directories and links; the
// build is reproducible; what a tree cannot hold is refused by name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/sample_tree.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/build_installer.h"
#include "tools/dos_stamp.h"
#include "tools/payload_check.h"

namespace {

// Build passes these 64 bytes as the stub, and what comes out is only parsed, not run. The size
// matters in the plain test, where the payload has to start at offset 64.
const std::vector<uint8_t> Stub(64, 0x90);

// The report is filled only after a successful build, so a test has to look at result.ok or
// report.sound before it indexes records or manifest items.
struct Built {
  BuildResult result;
  PayloadReport report;
};

// The script goes to disk as t.zds and to BuildInstaller as text. The path gives error messages
// their prefix, and names such as "root" in the script are found beside it.
Built Build(const TempDir& dir, const std::string& script, const BuildOptions& options = {}) {
  Built b;
  WriteText(dir / "t.zds", script);
  b.result = BuildInstaller(dir / "t.zds", script, Stub, options);
  if (b.result.ok) b.report = CheckPayload(b.result.installer.data(), b.result.installer.size());
  return b;
}

// Gives kind, text and octal mode, as in "F app/bin/tool 0755". A record without a mode ends in
// "-", so a missing mode can't pass for 0000.
std::string Row(const RecordInfo& r) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", r.mode);
  return std::string(1, static_cast<char>(r.header.kind)) + " " + r.text + " " +
         (r.hasMode ? mode : "-");
}

// The leading number is the item's point, and a link shows its target where a directory shows its
// mode.
std::string Row(const TreeItem& i) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", i.mode);
  return std::to_string(i.point) + " " + i.name +
         (i.isLink ? " -> " + i.target : std::string(" ") + mode);
}

TEST(TreeBuild, EveryEntryInByteOrderWithModesDirectoriesAndLinks) {
  TempDir dir;
  MakeSampleTree(dir / "root");
  Built b = Build(dir, "text 0 0 7 \"x\"\ntree \"root\" \"app/\"\nrun \"app/bin/tool\"\n");
  ASSERT_TRUE(b.result.ok) << b.result.error;
  ASSERT_TRUE(b.report.sound) << FormatNote("i", b.report.problem);
  ASSERT_TRUE(b.report.manifest.present);
  std::vector<std::string> records;
  for (const RecordInfo& r : b.report.records) records.push_back(Row(r));
  // Byte order puts ".hidden" before "bin", since '.' is 0x2E and 'b' is 0x62. The text record
  // takes index 0, so the tree's files start at index 1.
  EXPECT_EQ(records, (std::vector<std::string>{
                         "@ x -",
                         "F app/.hidden 0644",
                         "F app/bin/tool 0755",
                         "F app/lib/libx.so.1 0644",
                         "F app/private/key 0600",
                         "F app/share/doc/caf\x82.txt 0644",  // é in code page 437
                         "F app/share/doc/read me.txt 0644",
                         "! app/bin/tool -",
                     }));
  std::vector<std::string> items;
  for (const TreeItem& i : b.report.manifest.items) items.push_back(Row(i));
  // Directories come first in path order, then the links in theirs. Each point equals the index of
  // the first record whose path sorts after the item: app/lib/empty has 3 because
  // app/lib/libx.so.1 is record 3, and app/share has 5 because its first file is record 5.
  EXPECT_EQ(items, (std::vector<std::string>{
                       "1 app 0755",
                       "2 app/bin 0755",
                       "3 app/lib 0755",
                       "3 app/lib/empty 0750",
                       "4 app/private 0700",
                       "5 app/share 0755",
                       "5 app/share/doc 0755",
                       "3 app/lib/host -> /etc/hostname",
                       "3 app/lib/libx.so -> libx.so.1",
                   }));
  // Three different years tell the sources of the stamps apart: 2002 for a file, 2003 for a link
  // and 2001 for the empty directory.
  EXPECT_EQ(FormatDosStamp(b.report.records[5].stamp), "2002-02-03 04:05:06");
  EXPECT_EQ(FormatDosStamp(b.report.manifest.items.back().stamp), "2003-02-03 04:05:06")
      << "the link's own time";
  EXPECT_EQ(FormatDosStamp(b.report.manifest.items[3].stamp), "2001-02-03 04:05:06");
  // Only the absolute target draws a warning; the relative libx.so -> libx.so.1 stays silent.
  ASSERT_EQ(b.report.warnings.size(), 1u);
  EXPECT_EQ(FormatNote("i", b.report.warnings[0]),
            "i: link \"app/lib/host\": its target \"/etc/hostname\" is absolute: it leads outside "
            "the installed tree");
  // The seven include app itself, which DEST adds above the six directories below the root.
  EXPECT_EQ(b.result.directoryCount, 7);
  EXPECT_EQ(b.result.linkCount, 2);
}

TEST(TreeBuild, IfMissingKindAndNoDestination) {
  TempDir dir;
  MakeSampleTree(dir / "root");
  Built b = Build(dir, "tree-if-missing \"root\"\n");
  ASSERT_TRUE(b.report.sound) << b.result.error << FormatNote("i", b.report.problem);
  // The script has no text or run line here, so the six records are just the tree's files and
  // .hidden moves to index 0.
  ASSERT_EQ(b.report.records.size(), 6u);
  EXPECT_EQ(Row(b.report.records[0]), "+ .hidden 0644");
  // Without DEST the tree's root is the target directory itself, which is
  // the user's and keeps its own bits.
  EXPECT_EQ(Row(b.report.manifest.items[0]), "1 bin 0755");
}

TEST(TreeBuild, FileRecordsTheSourcesBits) {
  TempDir dir;
  WriteText(dir / "k", "k");
  // An explicit chmod makes the expected 0640 independent of the umask the test runs under.
  chmod((dir / "k").c_str(), 0640);
  Built b = Build(dir, "file \"k\" \"K\"\n");
  ASSERT_TRUE(b.report.sound);
  EXPECT_EQ(Row(b.report.records[0]), "F K 0640");
}

TEST(TreeBuild, PlainIsTheSameChainWithoutTheManifest) {
  TempDir dir;
  MakeSampleTree(dir / "root");
  const std::string script = "tree \"root\" \"app/\"\n";
  Built manifest = Build(dir, script);
  BuildOptions plain;
  plain.plain = true;
  Built bare = Build(dir, script, plain);
  ASSERT_TRUE(bare.report.sound);
  EXPECT_FALSE(bare.report.manifest.present);
  // With no manifest in between, the payload follows the stub directly, at offset 64.
  EXPECT_EQ(bare.report.trailer.payloadStart, static_cast<int32_t>(Stub.size()));
  // From payloadStart to the trailer, byte for byte the same records.
  const std::vector<uint8_t>& a = manifest.result.installer;
  const std::vector<uint8_t>& p = bare.result.installer;
  // Both ends are cut off before comparing: the manifest lies ahead of payloadStart in one build
  // only, and the trailers differ because each stores its own payloadStart.
  std::vector<uint8_t> chainA(a.begin() + manifest.report.trailer.payloadStart,
                              a.end() - PayloadTrailerSize);
  std::vector<uint8_t> chainP(p.begin() + bare.report.trailer.payloadStart,
                              p.end() - PayloadTrailerSize);
  EXPECT_EQ(chainA, chainP);
  // The record bytes are the same in both builds, yet the mode is gone here: it comes from the
  // manifest and not from the record.
  EXPECT_FALSE(bare.report.records[0].hasMode);
  ASSERT_EQ(bare.result.warnings.size(), 1u);
  EXPECT_EQ(bare.result.warnings[0],
            dir / "t.zds" +
                ":1:6: warning: built with --plain, the installer makes none of "
                "the tree's 7 directories and 2 links: the directories must "
                "exist in the target directory");
  EXPECT_TRUE(manifest.result.warnings.empty());
}

TEST(TreeBuild, ReproducibleAndClampedBySourceDateEpoch) {
  TempDir dir;
  MakeSampleTree(dir / "root");
  // The extra file line puts a second copy of .hidden last, so records.back() tests the stamp of a
  // `file` record beside those of the tree.
  WriteText(dir / "t.zds", "tree \"root\" \"app/\"\nfile \"root/.hidden\" \"H\"\n");
  std::string tool = BinPath("zendrak");
  // The variable is set for the child process only. With an empty epoch, env -u removes one
  // inherited from the caller, which would otherwise clamp the first two builds.
  auto build = [&](const std::string& out, const std::string& epoch) {
    std::string env =
        epoch.empty() ? "env -u SOURCE_DATE_EPOCH " : "env SOURCE_DATE_EPOCH=" + epoch + " ";
    return RunCommand({"/bin/sh", "-c", env + tool + " build " + dir / "t.zds" + " -o " + out});
  };
  ASSERT_EQ(build(dir / "a", "").exitCode, 0);
  ASSERT_EQ(build(dir / "b", "").exitCode, 0);
  EXPECT_EQ(ReadBytes(dir / "a"), ReadBytes(dir / "b"));

  // DOS stamps hold local time, so the epoch is made from local time too and the clamped stamp
  // reads midnight in whatever zone the test runs.
  time_t epoch = LocalTime(2002, 1, 1, 0, 0, 0);
  CommandResult r = build(dir / "c", std::to_string(epoch));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> c = ReadBytes(dir / "c");
  PayloadReport report = CheckPayload(c.data(), c.size());
  ASSERT_TRUE(report.sound);
  EXPECT_EQ(FormatDosStamp(report.records[0].stamp), "2001-02-03 04:05:06")
      << "older than the epoch: kept";
  // Without a text record, index 4 is the café file. Its own stamp of 2002-02-03 is later than the
  // epoch of 2002-01-01.
  EXPECT_EQ(FormatDosStamp(report.records[4].stamp), "2002-01-01 00:00:00") << "newer: clamped";
  EXPECT_EQ(FormatDosStamp(report.manifest.items.back().stamp), "2002-01-01 00:00:00")
      << "links too";
  EXPECT_EQ(FormatDosStamp(report.records.back().stamp), "2001-02-03 04:05:06");

  // A value that is not a number has to stop the build before an output file appears.
  r = build(dir / "d", "soon");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "zendrak build: SOURCE_DATE_EPOCH must be seconds since 1970 (\"soon\")\n");
  EXPECT_FALSE(FileExists(dir / "d"));
}

// In the messages "@" stands for the directory of the script.
struct RefusalCase {
  const char* label;
  std::string script;
  std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// 200 bytes still fit in a file name on disk, but DEST adds 60 letters and a slash: 60 + 1 + 200 =
// 261, over the limit of 255. It must stay above RefusalCases, which uses it during initialization
// in the same file.
const std::string LongName(200, 'n');

// The column tells which argument is at fault: 6 is the opening quote of the source, and 13 that
// of DEST after `tree "deep" `.
const std::vector<RefusalCase> RefusalCases = {
    {"a FIFO", "tree \"fifo\"",
     "@/t.zds:1:6: \"fifo/sub/pipe\" is a FIFO; a tree holds only files, directories and "
     "symbolic links"},
    {"a name without CP437", "tree \"wide\"",
     "@/t.zds:1:6: \"wide/\xE2\x82\xAC\": the name has no form in code page 437, which the "
     "installer's names are in"},
    {"a link's target without CP437", "tree \"links\"",
     "@/t.zds:1:6: \"links/l\": the link's target \"to-\xE2\x82\xAC\" has no form in code page "
     "437, which the "
     "installer's names are in"},
    {"too long with DEST", "tree \"deep\" \"" + std::string(60, 'd') + "/\"",
     "@/t.zds:1:6: \"deep/" + LongName +
         "\": the name in the target directory is 261 bytes long, at most 255 fit"},
    {"a missing source", "tree \"nope\"",
     "@/t.zds:1:6: cannot read \"nope\": No such file or directory"},
    {"a file as source", "tree \"plain\"",
     "@/t.zds:1:6: cannot read \"plain\": is not a directory"},
    {"a DEST that leaves", "tree \"deep\" \"../x/\"",
     "@/t.zds:1:13: unusable destination: the name leads out of the "
     "directory (\"..\")"},
    {"an absolute DEST", "tree \"deep\" \"/opt/\"",
     "@/t.zds:1:13: unusable destination: the name is an absolute path"},
};

class TreeBuildRefuses : public testing::TestWithParam<RefusalCase> {};

// Every case gets all the fixtures, and its script picks the one to trip over. The whole message
// is compared, position included.
TEST_P(TreeBuildRefuses, WhatATreeCannotHoldIsRefusedByName) {
  const RefusalCase& k = GetParam();
  TempDir dir;
  // The spaces that end "fifo/sub " and "wide " separate the arguments of mkdir.
  ASSERT_EQ(system(("mkdir -p " + dir / "fifo/sub " + dir / "wide " + dir / "deep").c_str()), 0);
  // The pipe lies one directory down, so the build must descend to find it and name the full path.
  ASSERT_EQ(mkfifo((dir / "fifo/sub/pipe").c_str(), 0644), 0);
  WriteText(dir / "wide/\xE2\x82\xAC", "euro");  // no CP437 form
  ASSERT_EQ(system(("mkdir -p " + dir / "links").c_str()), 0);
  // The link dangles on purpose: the target's text alone is enough for the refusal.
  ASSERT_EQ(symlink("to-\xE2\x82\xAC", (dir / "links/l").c_str()), 0);
  WriteText(dir / "plain", "p");
  WriteText(dir / "deep/" + LongName, "n");
  Built b = Build(dir, k.script);
  EXPECT_FALSE(b.result.ok) << k.label;
  EXPECT_EQ(b.result.error, Replace(k.error, "@", dir.path)) << k.label;
}

INSTANTIATE_TEST_SUITE_P(Table, TreeBuildRefuses, testing::ValuesIn(RefusalCases),
                         NamedBy(&RefusalCase::label));

}  // namespace

namespace {

// `zendrak extract` of a tree: every file with its contents and stamp.
TEST(TreeBuild, ExtractGivesBackEveryFile) {
  TempDir dir;
  MakeSampleTree(dir / "root");
  WriteText(dir / "t.zds", "tree \"root\" \"app/\"\n");
  ASSERT_EQ(RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o", dir / "i"}).exitCode, 0);
  CommandResult r = RunCommand({BinPath("zendrak"), "extract", dir / "i", "-C", dir / "out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // These are names on disk, in UTF-8. The é stored as the single byte 0x82 must come back as the
  // two bytes C3 A9.
  for (const char* f : {".hidden", "bin/tool", "lib/libx.so.1", "private/key",
                        "share/doc/caf\xC3\xA9.txt", "share/doc/read me.txt"}) {
    std::string from = dir / "root/" + f, to = dir / "out/app/" + f;
    EXPECT_EQ(ReadBytes(to), ReadBytes(from)) << f;
    struct stat a, b;
    ASSERT_EQ(stat(from.c_str(), &a), 0);
    ASSERT_EQ(stat(to.c_str(), &b), 0) << f;
    // DOS stamps count in steps of two seconds, so an odd second loses one: 1001 / 2 * 2 gives
    // 1000.
    EXPECT_EQ(b.st_mtime, a.st_mtime / 2 * 2) << f;
  }
}

}  // namespace

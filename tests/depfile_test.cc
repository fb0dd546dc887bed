// `zendrak build --depfile`: the names escaped as make and Ninja read
// them, everything the build read named, and a build that reads them runs
// again when one changes, a tree's new entries too.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/aarch64_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/tool_runner.h"
#include "tools/depfile.h"

namespace {

struct EscapeCase {
  const char* path;
  const char* written;
};

TEST(Depfile, NamesAreEscapedAsGccWritesThem) {
  const EscapeCase cases[] = {
      {"/a/plain-name_1.txt", "/a/plain-name_1.txt"},
      {"/a/with blank", "/a/with\\ blank"},
      {"/a/two  blanks", "/a/two\\ \\ blanks"},
      // 2N+1 backslashes before a blank are N backslashes and the blank.
      {"/a/back\\ blank", "/a/back\\\\\\ blank"},
      {"/a/back\\slash", "/a/back\\slash"},
      {"/a/#hash", "/a/\\#hash"},
      {"/a/$dollar$", "/a/$$dollar$$"},
      {"/a/colon:inside", "/a/colon:inside"},
      {"/a/\xC3\xA9t\xC3\xA9", "/a/\xC3\xA9t\xC3\xA9"},
  };
  for (const EscapeCase& c : cases) {
    std::string text, error;
    ASSERT_TRUE(FormatDepfile("/out", {c.path}, text, error)) << c.path << ": " << error;
    EXPECT_EQ(text, std::string("/out: \\\n  ") + c.written + "\n") << c.path;
  }
  std::string text, error;
  ASSERT_TRUE(FormatDepfile("/o ut", {"/b", "/a", "/b", "/o ut", ""}, text, error));
  EXPECT_EQ(text, "/o\\ ut: \\\n  /b \\\n  /a\n") << "each once, in order, never the output";
}

TEST(Depfile, NamesNoReaderTakesBackAreRefused) {
  const EscapeCase cases[] = {
      {"/a/line\nend", "it holds a line end"}, {"/a/cr\r", "it holds a line end"},
      {"/a/tab\there", "it holds a tab"},      {"/a/ends\\", "it ends in a backslash"},
      {"/a/ends:", "it ends in a colon"},
  };
  for (const EscapeCase& c : cases) {
    std::string text, error;
    EXPECT_FALSE(FormatDepfile("/out", {"/fine", c.path}, text, error)) << c.path;
    EXPECT_EQ(error, "\"" + std::string(c.path) + "\" cannot be named in a depfile: " + c.written);
  }
}

// A script with a screen, a file and a tree whose names need escaping, in
// a directory with a blank; built by Ninja with the depfile, which Ninja
// reads at every run, or once after the build into its log of deps
// (`keepDeps`, as CMake has it).
struct NinjaBuild {
  TempDir dir;
  std::string src = dir / "src dir";
  std::string ninja = FindProgram("ninja");

  explicit NinjaBuild(bool keepDeps) {
    mkdir(src.c_str(), 0755);
    mkdir((src + "/tree #1").c_str(), 0755);
    mkdir((src + "/tree #1/sub $x").c_str(), 0755);
    WriteText(src + "/title.txt", "Title\n");
    WriteText(src + "/read me.txt", "Read me.\n");
    WriteText(src + "/tree #1/a.txt", "a\n");
    WriteText(src + "/tree #1/sub $x/b.txt", "b\n");
    symlink("nowhere", (src + "/tree #1/dangling").c_str());
    WriteText(src + "/inst.zds",
              "screen \"title.txt\"\nwait\nfile \"read me.txt\" \"README.TXT\"\n"
              "tree \"tree #1\" \"app/\"\n");
    WriteText(dir / "build.ninja",
              "rule zendrak\n"
              "  command = " +
                  BinPath("zendrak") +
                  " build \"src dir/inst.zds\" -o $out --depfile $out.d\n"
                  "  depfile = $out.d\n" +
                  (keepDeps ? "  deps = gcc\n" : "") + "build inst: zendrak\n");
  }

  CommandResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ninja};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, dir.path);
  }

  // Whether Ninja would build the installer again.
  bool Dirty() {
    CommandResult r = Run({"-n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.find("no work to do") == std::string::npos;
  }

  // Until a file made now is newer than the installer: the file system's
  // clock moves in ticks, and a change in the tick of the build would not
  // be newer than it.
  void PassTheInstallersTime() {
    struct stat built = {};
    ASSERT_EQ(stat((dir / "inst").c_str(), &built), 0);
    for (int i = 0; i < 100000; ++i) {
      WriteText(dir / "clock", "");
      struct stat now = {};
      ASSERT_EQ(stat((dir / "clock").c_str(), &now), 0);
      if (now.st_mtim.tv_sec > built.st_mtim.tv_sec ||
          (now.st_mtim.tv_sec == built.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec > built.st_mtim.tv_nsec))
        return;
      usleep(1000);
    }
    FAIL() << "the clock did not pass the installer's time";
  }

  void Rebuild() {
    CommandResult r = Run({});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(Dirty());
    PassTheInstallersTime();
  }
};

TEST(Depfile, NinjaReadsEveryName) {
  NinjaBuild b(true);
  if (b.ninja.empty()) GTEST_SKIP() << "ninja is not installed";
  b.Rebuild();
  // What Ninja took from the depfile, name by name.
  CommandResult deps = b.Run({"-t", "deps", "inst"});
  ASSERT_EQ(deps.exitCode, 0) << deps.err;
  std::string src = b.src;
  for (const std::string& name : {src + "/inst.zds", BinPath("zendrak-stub"), src + "/title.txt",
                                  src + "/read me.txt", src + "/tree #1", src + "/tree #1/a.txt",
                                  src + "/tree #1/sub $x", src + "/tree #1/sub $x/b.txt"})
    EXPECT_NE(deps.out.find("    " + name + "\n"), std::string::npos) << name << "\n" << deps.out;
  // A link stands in its directory: Ninja would look at what it points to.
  EXPECT_EQ(deps.out.find("dangling"), std::string::npos) << deps.out;
}

TEST(Depfile, NinjaBuildsAgainWhenANamedSourceChangesAndOnlyThen) {
  NinjaBuild b(false);
  if (b.ninja.empty()) GTEST_SKIP() << "ninja is not installed";
  b.Rebuild();
  std::string src = b.src;

  struct Change {
    const char* what;
    void (*make)(const std::string& src);
  };
  const Change changes[] = {
      {"a file changed", [](const std::string& s) { WriteText(s + "/read me.txt", "Changed.\n"); }},
      {"the script changed",
       [](const std::string& s) {
         WriteText(s + "/inst.zds", ReadText(s + "/inst.zds") + "wait\n");
       }},
      {"a tree's file changed",
       [](const std::string& s) { WriteText(s + "/tree #1/sub $x/b.txt", "B\n"); }},
      {"a file added to a tree", [](const std::string& s) { WriteText(s + "/tree #1/c.txt", ""); }},
      {"a file added to a tree's subdirectory",
       [](const std::string& s) { WriteText(s + "/tree #1/sub $x/d.txt", ""); }},
      {"a file removed from a tree",
       [](const std::string& s) { unlink((s + "/tree #1/a.txt").c_str()); }},
      {"a link replaced",
       [](const std::string& s) {
         unlink((s + "/tree #1/dangling").c_str());
         symlink("elsewhere", (s + "/tree #1/dangling").c_str());
       }},
  };
  for (const Change& c : changes) {
    WriteText(src + "/unrelated.txt", c.what);  // beside the script: no reason to build
    EXPECT_FALSE(b.Dirty()) << "before: " << c.what;
    c.make(src);
    EXPECT_TRUE(b.Dirty()) << c.what;
    b.Rebuild();
  }
}

TEST(Depfile, WrittenOnlyWhenTheBuildSucceeds) {
  TempDir dir;
  WriteText(dir / "ok.zds", "wait\n");
  WriteText(dir / "bad.zds", "wait\nfile \"missing\" \"M\"\n");
  mkdir((dir / "odd\tdir").c_str(), 0755);
  WriteText(dir / "odd\tdir/f", "f");
  WriteText(dir / "odd.zds", "file \"odd\tdir/f\" \"F\"\n");
  std::string zendrak = BinPath("zendrak");

  CommandResult r =
      RunCommand({zendrak, "build", "ok.zds", "-o", "i", "--depfile", "i.d"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "i.d"),
            "i: \\\n  " + dir.path + "/ok.zds \\\n  " + BinPath("zendrak-stub") + "\n");
  struct stat st = {};
  ASSERT_EQ(stat((dir / "i.d").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // A failed build leaves the depfile of the last good one.
  r = RunCommand({zendrak, "build", "bad.zds", "-o", "i", "--depfile", "i.d"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(ReadText(dir / "i.d").find("ok.zds"), std::string::npos);

  // A name no depfile can hold fails the build before the installer is in
  // place.
  r = RunCommand({zendrak, "build", "odd.zds", "-o", "j", "--depfile", "j.d"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "j.d: cannot write: \"" + dir.path +
                       "/odd\u25CBdir/f\" cannot be named in a depfile: it holds a tab\n");
  EXPECT_FALSE(FileExists(dir / "j"));
  EXPECT_FALSE(FileExists(dir / "j.d"));
  EXPECT_TRUE(Leftovers(dir.path).empty());

  // The stub of the machine asked for.
  if (FileExists(Aarch64StubPath())) {
    r = RunCommand({zendrak, "build", "ok.zds", "-o", "a", "--arch", "aarch64", "--depfile", "a.d"},
                   dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "a.d"),
              "a: \\\n  " + dir.path + "/ok.zds \\\n  " + Aarch64StubPath() + "\n");
  }

  r = RunCommand({zendrak, "build", "ok.zds", "-o", "k", "--depfile", "k"}, dir.path);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--depfile names the installer itself"), std::string::npos) << r.err;
}

}  // namespace

// What every way out of an install leaves behind: a signal or a kill -9 at
// an exact system call of the real stub on a terminal, or without one in
// its --unattended and --extract runs (strace puts it there), a directory swapped for a link in the
// middle of a file, a file system that cannot make unnamed files. Never a part of a file under a
// real name, never a temporary file, the previous file as it was.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/driver.h"
#include "engine/installer_state.h"
#include "engine/run_options.h"
#include "platform/sim_backend.h"
#include "platform/target_file.h"
#include "tests/support/fault_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/in_process.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

constexpr uint16_t Time0150 = 0x0E40;
constexpr uint16_t Date19970201 = 0x2241;
constexpr time_t OldStamp = 1000000000;

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

void Existing(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  WriteBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  timespec times[2] = {{OldStamp, 0}, {OldStamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One line per entry of `dir`, sorted: name, type and mode, size, stamp, and
// whether the contents equal the same name's in `reference` (when given).
std::string Snapshot(const std::string& dir) {
  std::vector<std::string> lines;
  DIR* d = opendir(dir.c_str());
  if (!d) return "(no directory)";
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The install log holds times of its own: InstallLogEntries.
    if (name == "." || name == ".." || name == ".zendrak") continue;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    std::vector<uint8_t> bytes = ReadBytes(dir + "/" + name);
    char line[512];
    std::snprintf(line, sizeof line, "%s %06o %lld %lld %zx", name.c_str(), st.st_mode,
                  static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime),
                  std::hash<std::string>()(std::string(bytes.begin(), bytes.end())));
    lines.push_back(line);
  }
  closedir(d);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The entries of the install log in `dir` (its header and complete line,
// which hold times, left out), and any log that is not complete.
std::string InstallLogEntries(const std::string& dir) {
  std::string out;
  DIR* d = opendir((dir + "/.zendrak").c_str());
  if (!d) return "(no logs)";
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) {
      out += "left: " + name + "\n";
      continue;
    }
    std::string text = ReadText(dir + "/.zendrak/" + name);
    size_t first = text.find('\n');
    size_t last = text.rfind('\n', text.size() - 2);
    if (first != std::string::npos && last != std::string::npos && last > first)
      out += text.substr(first + 1, last - first);
  }
  closedir(d);
  return out;
}

// Scenes for the stub: the installer is written once, each run gets a fresh
// target directory made by `fill`.
struct Scenes {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::function<void(const std::string& t)> fill;
  std::string last;
  std::string operator()() {
    dirs.push_back(std::make_unique<TempDir>());
    last = *dirs.back() / "t";
    mkdir(last.c_str(), 0755);
    if (fill) fill(last);
    return last;
  }
};

// `modes` non-empty: with a manifest that gives the records of those
// indices (from 1, the first of `records`) those bits; -1 none.
std::string StubInstaller(const TempDir& dir, const std::function<void(PayloadWriter&)>& records,
                          const std::vector<int>& modes = {}) {
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 7, 24, 0x1E, "");
  records(p);
  p.Text(RecordKind::ShowText, 0, 2, 7, "DONE");
  if (modes.empty()) return WriteStubInstaller(dir, p.Finish());
  ManifestPlan plan;
  plan.records.resize(modes.size() + 1);
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] < 0) continue;
    plan.records[i + 1].mode = static_cast<uint16_t>(modes[i]);
    plan.records[i + 1].flags = ManifestModeGiven;
  }
  return WriteStubInstaller(dir, WithManifest(p.Finish(), plan));
}

struct TestZone {
  TestZone() { setenv("TZ", "UTC0", 1); }
  ~TestZone() { unsetenv("TZ"); }
};

// --- Signals at the moments that matter -----------------------------------

enum class Point { Create, MidFile, LinkUnderTemporaryName };

struct SignalRow {
  const char* name;
  bool sim;  // zendrak sim --no-unnamed-files instead of the stub
  // The stub's option: "--unattended" or "--extract" (into "."), without a
  // terminal.
  const char* mode;
  bool noUnnamed;  // the stub's O_TMPFILE refused (an injected EOPNOTSUPP)
  bool replacing;
  char kind;
  Point point;
  int sig;
  int exitCode;
  // A replaced file goes before: the target is looked at before it is
  // made and goes straight to its temporary name.
  bool afterAReplacement = false;
};

void PrintTo(const SignalRow& c, std::ostream* os) { *os << c.name; }

class FileExtractionSignal : public testing::TestWithParam<SignalRow> {};

TEST_P(FileExtractionSignal, ASignalInTheMiddleOfAFileLeavesNothingUnfinished) {
  std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  const SignalRow& row = GetParam();
  TestZone zone;
  const std::vector<uint8_t> old = Bytes("the previous contents\n");
  const std::vector<uint8_t> big = Noise(3 << 20, 7);  // a write per MiB: the first is mid-file
  TempDir dir;
  std::string installer = StubInstaller(dir, [&](PayloadWriter& p) {
    if (row.afterAReplacement)
      p.File('F', Time0150, Date19970201, "FIRST", Compress(std::string("first\n")));
    p.File(static_cast<uint8_t>(row.kind), Time0150, Date19970201, "BIG.DAT", Compress(big));
  });
  Scenes scenes;
  scenes.fill = [&](const std::string& t) {
    if (row.afterAReplacement) Existing(t + "/FIRST", old, 0644);
    if (row.replacing) Existing(t + "/BIG.DAT", old, 0644);
  };

  std::vector<Fault> faults;
  if (row.noUnnamed) faults.push_back({"openat", LineWith("O_TMPFILE"), "error=EOPNOTSUPP"});
  std::string signal = "signal=" + std::to_string(row.sig);
  switch (row.point) {
    case Point::Create:
      faults.push_back({"openat", NthCreate(row.afterAReplacement ? 2 : 1), signal});
      break;
    case Point::MidFile:
      faults.push_back({"write", FirstWriteToNthCreate(row.afterAReplacement ? 2 : 1), signal});
      break;
    case Point::LinkUnderTemporaryName:
      faults.push_back({"linkat", LineWith(".BIG.DAT.zdk-"), signal});
      break;
  }
  std::vector<std::string> argv = {installer};
  if (row.sim) argv = {BinPath("zendrak"), "sim", installer, "--no-unnamed-files"};
  std::string mode = row.mode;
  if (!mode.empty()) argv.push_back(mode);
  if (mode == "--extract") argv.push_back(".");
  FaultRun run = RunWithFaults(argv, std::ref(scenes), faults, mode.empty());
  ASSERT_EQ(run.missed, "") << "the call to hit never came";
  EXPECT_EQ(run.exitCode, row.exitCode);
  std::string t = scenes.last;
  if (row.replacing) {
    EXPECT_EQ(ReadBytes(t + "/BIG.DAT"), old);
    struct stat st;
    ASSERT_EQ(lstat((t + "/BIG.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_mtime, OldStamp);
  } else {
    EXPECT_FALSE(FileExists(t + "/BIG.DAT"));
  }
  if (row.afterAReplacement) {
    EXPECT_EQ(ReadBytes(t + "/FIRST"), Bytes("first\n"));
  }
  EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
}

const SignalRow SignalRows[] = {
    {"new_file_SIGTERM_right_after_the_create", false, "", false, false, 'F', Point::Create,
     SIGTERM, 128 + SIGTERM},
    {"new_file_SIGINT_right_after_the_create", false, "", false, false, 'F', Point::Create, SIGINT,
     255},
    {"new_file_SIGHUP_mid_file", false, "", false, false, 'F', Point::MidFile, SIGHUP,
     128 + SIGHUP},
    {"if_missing_SIGQUIT_mid_file", false, "", false, false, '+', Point::MidFile, SIGQUIT,
     128 + SIGQUIT},
    {"replacing_SIGTERM_mid_file", false, "", false, true, 'F', Point::MidFile, SIGTERM,
     128 + SIGTERM},
    {"replacing_SIGSEGV_mid_file", false, "", false, true, 'F', Point::MidFile, SIGSEGV,
     128 + SIGSEGV},
    {"replacing_SIGINT_at_the_link_under_a_temporary_name", false, "", false, true, 'F',
     Point::LinkUnderTemporaryName, SIGINT, 255},
    {"after_a_replacement_replacing_SIGTERM_at_the_link_under_a_temporary_name", false, "", false,
     true, 'F', Point::LinkUnderTemporaryName, SIGTERM, 128 + SIGTERM, true},
    {"after_a_replacement_replacing_SIGHUP_mid_file", false, "", false, true, 'F', Point::MidFile,
     SIGHUP, 128 + SIGHUP, true},
    {"unattended_after_a_replacement_replacing_SIGINT_at_the_link_under_a_temporary_name", false,
     "--unattended", false, true, 'F', Point::LinkUnderTemporaryName, SIGINT, 255, true},
    {"extract_after_a_replacement_replacing_SIGQUIT_at_the_link_under_a_temporary_name", false,
     "--extract", false, true, 'F', Point::LinkUnderTemporaryName, SIGQUIT, 128 + SIGQUIT, true},
    {"no_unnamed_files_new_file_SIGTERM_mid_file", false, "", true, false, 'F', Point::MidFile,
     SIGTERM, 128 + SIGTERM},
    {"no_unnamed_files_replacing_SIGHUP_mid_file", false, "", true, true, 'F', Point::MidFile,
     SIGHUP, 128 + SIGHUP},
    {"sim_no_unnamed_files_new_file_SIGTERM_right_after_the_create", true, "", false, false, 'F',
     Point::Create, SIGTERM, 128 + SIGTERM},
    {"sim_no_unnamed_files_replacing_SIGINT_right_after_the_create", true, "", false, true, 'F',
     Point::Create, SIGINT, 128 + SIGINT},
    {"sim_no_unnamed_files_if_missing_SIGHUP_right_after_the_create", true, "", false, false, '+',
     Point::Create, SIGHUP, 128 + SIGHUP},
    {"unattended_new_file_SIGINT_mid_file", false, "--unattended", false, false, 'F',
     Point::MidFile, SIGINT, 255},
    {"unattended_replacing_SIGINT_mid_file", false, "--unattended", false, true, 'F',
     Point::MidFile, SIGINT, 255},
    {"unattended_no_unnamed_files_replacing_SIGINT_mid_file", false, "--unattended", true, true,
     'F', Point::MidFile, SIGINT, 255},
    {"unattended_if_missing_SIGTERM_right_after_the_create", false, "--unattended", false, false,
     '+', Point::Create, SIGTERM, 128 + SIGTERM},
    {"extract_SIGINT_mid_file", false, "--extract", false, false, 'F', Point::MidFile, SIGINT, 255},
    // Every other signal whose default action ends the process: a temporary
    // name stands while each comes.
    {"no_unnamed_files_new_file_SIGUSR1_mid_file", false, "", true, false, 'F', Point::MidFile,
     SIGUSR1, 128 + SIGUSR1},
    {"no_unnamed_files_replacing_SIGXCPU_mid_file", false, "", true, true, 'F', Point::MidFile,
     SIGXCPU, 128 + SIGXCPU},
    {"replacing_SIGALRM_at_the_link_under_a_temporary_name", false, "", false, true, 'F',
     Point::LinkUnderTemporaryName, SIGALRM, 128 + SIGALRM},
    {"no_unnamed_files_new_file_SIGSYS_mid_file", false, "", true, false, 'F', Point::MidFile,
     SIGSYS, 128 + SIGSYS},
    {"unattended_no_unnamed_files_new_file_SIGRTMIN_mid_file", false, "--unattended", true, false,
     'F', Point::MidFile, SIGRTMIN, 128 + SIGRTMIN},
    {"extract_replacing_SIGPROF_at_the_link_under_a_temporary_name", false, "--extract", false,
     true, 'F', Point::LinkUnderTemporaryName, SIGPROF, 128 + SIGPROF, true},
    {"sim_no_unnamed_files_new_file_SIGRTMAX_right_after_the_create", true, "", false, false, 'F',
     Point::Create, SIGRTMAX, 128 + SIGRTMAX},
    {"extract_replacing_SIGHUP_mid_file", false, "--extract", false, true, 'F', Point::MidFile,
     SIGHUP, 128 + SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Points, FileExtractionSignal, testing::ValuesIn(SignalRows),
                         NamedBy(&SignalRow::name));

// A kernel that lets no one link a descriptor itself (AT_EMPTY_PATH refused,
// as before Linux 6.10 without CAP_DAC_READ_SEARCH): the files are linked
// through /proc/self/fd, new ones, replacements and FileIfMissing alike.
TEST(FileExtractionLink, WithoutLinksByDescriptorTheWayThroughProcServes) {
  std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  TestZone zone;
  TempDir dir;
  std::string installer = StubInstaller(dir, [&](PayloadWriter& p) {
    p.File('F', Time0150, Date19970201, "NEW", Compress(std::string("new\n")));
    p.File('F', Time0150, Date19970201, "OLD", Compress(std::string("replaced\n")));
    p.File('+', Time0150, Date19970201, "MISSING", Compress(std::string("missing\n")));
  });
  Scenes scenes;
  scenes.fill = [](const std::string& t) { Existing(t + "/OLD", Bytes("old"), 0640); };
  FaultRun run = RunWithFaults({installer}, std::ref(scenes),
                               {{"linkat", LineWith("AT_EMPTY_PATH"), "error=ENOENT"}});
  ASSERT_EQ(run.missed, "");
  EXPECT_EQ(run.exitCode, ExitDone);
  std::string t = scenes.last;
  EXPECT_EQ(ReadBytes(t + "/NEW"), Bytes("new\n"));
  EXPECT_EQ(ReadBytes(t + "/OLD"), Bytes("replaced\n"));
  EXPECT_EQ(ReadBytes(t + "/MISSING"), Bytes("missing\n"));
  struct stat st;
  ASSERT_EQ(lstat((t + "/OLD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
}

// --- kill -9, then the same installer again ---------------------------------

struct KillRow {
  const char* name;
  int create;                // the kill comes at the first write of the n-th file created
  bool olderInstall;         // an older version of every file is there before
  bool noUnnamed;            // the stub's O_TMPFILE refused (an injected EOPNOTSUPP)
  bool atTheRename = false;  // instead: at the rename of the first replacement, after its link
  // With a manifest that stores every file's bits, a read-only LICENSE
  // first among them; `olderInstall` is then a complete install of the
  // same installer.
  bool manifest = false;
};

void PrintTo(const KillRow& c, std::ostream* os) { *os << c.name; }

class FileExtractionKill : public testing::TestWithParam<KillRow> {};

// A re-run after kill -9 gives exactly what a clean install gives: the same
// names, bits, sizes, stamps and contents. The files: a program large
// enough to be cut (it must end up executable), plain data, and two
// FileIfMissing files, one small, one large; with a manifest, a read-only
// licence before them, which a re-run replaces as it replaces the others.
TEST_P(FileExtractionKill, ARunAfterAKillGivesWhatACleanInstallGives) {
  std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  const KillRow& row = GetParam();
  TestZone zone;
  std::string script = "#!/bin/sh\nexit 0\n";
  while (script.size() < (2u << 20)) script += "# padding of a large set-up script\n";
  const std::vector<uint8_t> data = Noise(3 << 20, 11);
  const std::vector<uint8_t> config = Noise((3 << 20) / 2, 12);
  TempDir dir;
  std::vector<int> modes;
  if (row.manifest) modes = {0444, 0755, 0640, 0644, 0600};
  std::string installer = StubInstaller(
      dir,
      [&](PayloadWriter& p) {
        if (row.manifest)
          p.File('F', Time0150, Date19970201, "LICENSE", Compress(std::string("licence\n")));
        p.File('F', Time0150, Date19970201, "SETUP", Compress(script));
        p.File('F', Time0150, Date19970201, "DATA.BIN", Compress(data));
        p.File('+', Time0150, Date19970201, "README", Compress(std::string("read me\n")));
        p.File('+', Time0150, Date19970201, "CONFIG", Compress(config));
      },
      modes);
  Scenes scenes;
  if (row.olderInstall && row.manifest) {
    scenes.fill = [&](const std::string& t) { ASSERT_EQ(RunOnTerminal({installer}, t), ExitDone); };
  } else if (row.olderInstall) {
    scenes.fill = [](const std::string& t) {
      Existing(t + "/SETUP", Bytes("#!/bin/sh\nexit 1\n"), 0700);
      Existing(t + "/DATA.BIN", Bytes("old data"), 0640);
      Existing(t + "/README", Bytes("old read me"), 0600);
    };
  }
  std::string clean = scenes();
  ASSERT_EQ(RunOnTerminal({installer}, clean), ExitDone);
  struct stat st;
  ASSERT_EQ(stat((clean + "/SETUP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, row.olderInstall && !row.manifest ? 0100u : 0111u)
      << "a program that can be started";
  if (row.manifest) {
    ASSERT_EQ(stat((clean + "/LICENSE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only, as stored";
  }

  std::vector<Fault> faults;
  if (row.noUnnamed) faults.push_back({"openat", LineWith("O_TMPFILE"), "error=EOPNOTSUPP"});
  if (row.atTheRename) {
    faults.push_back({"renameat", LineWith("renameat("), "signal=SIGKILL"});
  } else {
    faults.push_back({"write", FirstWriteToNthCreate(row.create), "signal=SIGKILL"});
  }
  FaultRun run = RunWithFaults({installer}, std::ref(scenes), faults);
  ASSERT_EQ(run.missed, "") << "the call to hit never came";
  ASSERT_EQ(run.exitCode, 128 + SIGKILL);
  std::string killed = scenes.last;
  std::vector<std::string> left = Leftovers(killed);
  ASSERT_EQ(RunOnTerminal({installer}, killed), ExitDone);
  if (row.noUnnamed || row.atTheRename) {
    // What no program can take back: the temporary file being written, or
    // the complete one linked under its temporary name, beside the old file.
    ASSERT_EQ(left.size(), 1u);
    if (row.atTheRename) {
      EXPECT_EQ(ReadBytes(left[0]), row.manifest ? Bytes("licence\n") : Bytes(script));
    }
    EXPECT_EQ(Leftovers(killed), left);
    ASSERT_EQ(unlink(left[0].c_str()), 0);
  }
  EXPECT_EQ(Snapshot(killed), Snapshot(clean));
  if (row.manifest) {
    EXPECT_EQ(InstallLogEntries(killed), InstallLogEntries(clean));
  }
}

const KillRow KillRows[] = {
    {"in_the_first_file_a_program", 1, false, false},
    {"in_the_second_file", 2, false, false},
    {"in_a_file_if_missing", 4, false, false},
    {"over_an_older_install_in_a_replaced_file", 2, true, false},
    {"over_an_older_install_in_a_new_file_if_missing", 3, true, false},
    {"no_unnamed_files_in_the_first_file", 1, false, true},
    {"over_an_older_install_between_the_link_and_the_rename", 0, true, false, true},
    {"manifest_in_the_third_file", 3, false, false, false, true},
    {"manifest_over_a_complete_install_in_a_replaced_file", 3, true, false, false, true},
    {"manifest_over_a_complete_install_between_the_link_and_the_rename", 0, true, false, true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Kills, FileExtractionKill, testing::ValuesIn(KillRows),
                         NamedBy(&KillRow::name));

// --- The directory swapped for a link in the middle of a file -------------

// Where the files go, and how the swap comes.
enum class SwapTarget {
  InTheName,   // an empty target directory, names in t/; the swap in the middle of a file
  Typed,       // tgt/x typed at an ask; the swap in the middle of a file, then the program
  Unattended,  // --unattended --target tgt/x; a program of the chain swaps, then the program
  Removed,     // the same, but tgt/x removed before the link takes its place
};

struct SwapRow {
  const char* name;
  bool replacing;
  bool noUnnamed;
  SwapTarget target = SwapTarget::InTheName;
  const char* subdirectory = "";  // of the target, for BIG.DAT and AFTER
};

void PrintTo(const SwapRow& c, std::ostream* os) { *os << c.name; }

class FileExtractionSwap : public testing::TestWithParam<SwapRow> {};

// The directory to move away, and the link's text that takes its place.
std::string swapDir;
std::string swapLink;

// Halfway through the big file (which takes about 400 polls): the target
// directory moves away and a link to another directory takes its place.
void SwapAtPoll(uint32_t poll) {
  if (poll != 200 || swapDir.empty()) return;
  ASSERT_EQ(rename(swapDir.c_str(), (swapDir + ".moved").c_str()), 0);
  ASSERT_EQ(symlink(swapLink.c_str(), swapDir.c_str()), 0);
}

void RunWholeInstaller() { RunInstaller(); }

void RunUnattendedIntoX() {
  const char* why = "";
  if (SetUnattendedRun("tgt/x", false, true, why)) RunInstaller();
}

// The directory is held from the first file on: the file being written and
// the ones behind it land where the run began, nothing lands where the link
// leads, and no temporary file stays in either. A program of the run starts
// in that directory too, never in the one the link leads to; when the
// directory is gone, none starts.
TEST_P(FileExtractionSwap, ADirectorySwappedForALinkMidFileKeepsTheFilesWhereTheyBegan) {
  const SwapRow& row = GetParam();
  bool inName = row.target == SwapTarget::InTheName;
  TestZone zone;
  TempDir dir;
  std::string t = inName ? dir / "t" : dir / "tgt/x";
  std::string elsewhere = inName ? dir / "elsewhere" : dir / "outside";
  std::string prefix = inName ? "t/" : row.subdirectory;
  std::string log = dir / "ran.log";
  ASSERT_EQ(mkdir((dir / "tgt").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  if (*row.subdirectory) {
    ASSERT_EQ(mkdir((t + "/" + row.subdirectory).c_str(), 0755), 0);
  }
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  Existing(elsewhere + "/BIG.DAT", Bytes("elsewhere's own"), 0644);
  Existing(elsewhere + "/RUNME", Bytes("#!/bin/sh\necho outside >> " + log + "\n"), 0755);
  if (row.replacing)
    Existing(t + "/" + row.subdirectory + "BIG.DAT", Bytes("the previous contents"), 0600);
  const std::vector<uint8_t> big = Noise(3 << 20, 5);
  const std::string runme = "#!/bin/sh\n{ echo installed; pwd -P; } >> " + log + "\n";
  // Run by the chain in the target directory: it moves (or removes) that
  // directory and puts the link in its place.
  std::string swap = dir / "swap";
  Existing(swap,
           Bytes("#!/bin/sh\n" +
                 std::string(row.target == SwapTarget::Removed ? "rm -rf " + t
                                                               : "mv " + t + " " + t + ".moved") +
                 " && ln -s ../outside " + t + "\n"),
           0755);

  PayloadWriter p;
  p.Text(RecordKind::ShowText, 7, 24, 0x1E, "");
  if (!inName) p.AskDir(7, 24, 0x1E);
  p.File('F', Time0150, Date19970201, prefix + "BIG.DAT", Compress(big));
  p.File('F', Time0150, Date19970201, prefix + "AFTER", Compress(std::string("after\n")));
  if (!inName) {
    p.File('F', Time0150, Date19970201, "RUNME", Compress(runme));
    if (row.target != SwapTarget::Typed) p.RunProgram(swap);
    p.RunProgram("RUNME");
  }
  p.Text(RecordKind::ShowText, 0, 2, 7, "DONE");
  std::string installer = WriteInstaller(dir, p);

  int code = -1;
  std::string stop;
  {
    ScopedCwd cwd(dir.path);
    ASSERT_TRUE(cwd.Entered());
    {
      ScopedUnnamedFilesRefused unnamed(row.noUnnamed);
      bool atPoll = inName || row.target == SwapTarget::Typed;
      swapDir = atPoll ? t : "";
      swapLink = inName ? "elsewhere" : "../outside";
      SimClearKeys();
      if (row.target == SwapTarget::Typed) {
        for (char c : std::string("tgt/x")) SimAddKey(static_cast<uint8_t>(c), SimArrival::OnWait);
        SimAddKey(KeyEnter, SimArrival::OnWait);
      }
      code = RunEngine(row.target == SwapTarget::Unattended || row.target == SwapTarget::Removed
                           ? RunUnattendedIntoX
                           : RunWholeInstaller,
                       installer.c_str(), SwapAtPoll);
    }
    stop.assign(reinterpret_cast<const char*>(::installer.message.chars),
                static_cast<size_t>(::installer.message.length));
    ResetEngineState();
    SimClearKeys();
  }

  std::string ran = FileExists(log) ? ReadText(log) : "";
  EXPECT_EQ(ReadBytes(elsewhere + "/BIG.DAT"), Bytes("elsewhere's own"));
  EXPECT_FALSE(FileExists(elsewhere + "/AFTER"));
  if (row.target == SwapTarget::Removed) {
    EXPECT_EQ(code, ExitFailed);
    EXPECT_EQ(stop, "ERROR! Directory tgt/x does not exist");
    EXPECT_EQ(ran, "") << "nothing starts where the link leads";
    EXPECT_EQ(Leftovers(dir.path), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(code, ExitDone) << stop;
  std::string moved = t + ".moved";
  std::string files = moved + "/" + row.subdirectory;
  EXPECT_EQ(ReadBytes(files + "BIG.DAT"), big);
  EXPECT_EQ(ReadBytes(files + "AFTER"), Bytes("after\n"));
  struct stat st;
  ASSERT_EQ(lstat((files + "BIG.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, row.replacing ? 0600u : 0644u);
  EXPECT_EQ(st.st_mtime, 854761800);
  if (!inName) {
    EXPECT_EQ(ran, "installed\n" + std::filesystem::canonical(moved).string() + "\n");
    EXPECT_EQ(ReadBytes(elsewhere + "/RUNME"), Bytes("#!/bin/sh\necho outside >> " + log + "\n"));
  }
  EXPECT_EQ(Leftovers(dir.path), std::vector<std::string>{});
}

const SwapRow SwapRows[] = {
    {"new_file", false, false},
    {"replacing", true, false},
    {"no_unnamed_files_new_file", false, true},
    {"no_unnamed_files_replacing", true, true},
    {"a_typed_target_and_its_program", false, false, SwapTarget::Typed},
    {"a_typed_target_replacing_and_its_program", true, false, SwapTarget::Typed},
    // Only the files' own directory held would not do.
    {"a_typed_target_files_in_a_subdirectory_and_its_program", false, false, SwapTarget::Typed,
     "sub/"},
    {"unattended_target_and_its_program", false, false, SwapTarget::Unattended},
    {"unattended_target_removed_nothing_starts", false, false, SwapTarget::Removed},
};

INSTANTIATE_TEST_SUITE_P(Swaps, FileExtractionSwap, testing::ValuesIn(SwapRows),
                         NamedBy(&SwapRow::name));

}  // namespace

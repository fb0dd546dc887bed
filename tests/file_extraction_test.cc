// File records run through `zendrak sim` on real directories: what lands on
// disk (bytes, stamp, mode), what the field shows, and that every stop leaves
// the previous file as it was and no temporary file behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

#include "tests/support/sim_run.h"

namespace {

const std::string Aborted = "Installation aborted!";
const std::string CantWrite = "ERROR! Can't write file ";

// 1 February 1997 01:50:00 in the zone ZDK-3 (three hours east of UTC).
const char* const TestZone = "ZDK-3";
constexpr time_t Feb1997 = 854761800 - 3 * 3600;
constexpr uint16_t Time0150 = 0x0E40;
constexpr uint16_t Date19970201 = 0x2241;
// Month 13 of 1997: a stamp that cannot be set.
constexpr uint16_t DateMonth13 = (17 << 9) | (13 << 5) | 1;
constexpr time_t OldStamp = 1000000000;  // 2001, well before any test runs

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes that do not compress: more compressed bytes than plain ones.
std::vector<uint8_t> Noise(size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>("0123456789abcdef"[(i * 7 + i / 13) % 16]);
  return v;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void Stamp(const std::string& path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void Existing(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  WriteBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  Stamp(path, OldStamp);
}

// Every name under `dir` (recursively) that looks like a temporary file.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find(".zdk-") != std::string::npos) found.push_back(dir + "/" + name);
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> below = Leftovers(dir + "/" + name);
      found.insert(found.end(), below.begin(), below.end());
    }
  }
  closedir(d);
  return found;
}

// The installer runs with the directory `dir/t` as its current directory
// and an empty targetDir, so names land there as they are.
struct Case {
  const char* label;
  std::function<void(const std::string& t)> before;
  std::function<void(PayloadWriter&)> records;
  std::vector<std::string> args;
  std::string top;  // row 0 after a stop; empty: the run reaches its end
  std::function<void(const std::string& t, const SimResult& r)> check;
};

// Every payload sets the field for the file lines first (column 7 of row 24,
// attribute 0x1E) and shows DONE on row 2 last.
void Field(PayloadWriter& p) { p.Text(RecordKind::ShowText, 7, 24, 0x1E, ""); }
void Done(PayloadWriter& p) { p.Text(RecordKind::ShowText, 0, 2, 7, "DONE"); }

void File(PayloadWriter& p, const std::string& name, const std::vector<uint8_t>& plain, uint8_t kind = 'F',
          uint16_t time = Time0150, uint16_t date = Date19970201) {
  p.File(kind, time, date, name, Compress(plain));
}

// The field shows exactly `text` padded to 67 columns in 0x1E.
void ExpectField(const SimResult& r, const std::string& text) {
  std::string shown;
  for (int col = 7; col < 7 + 67; ++col) {
    shown += static_cast<char>(r.Char(col, 24));
    EXPECT_EQ(r.Attr(col, 24), 0x1E) << col;
  }
  EXPECT_EQ(shown, Padded(text));
  EXPECT_EQ(r.Char(6, 24), 0);
  EXPECT_EQ(r.Char(74, 24), 0);
}

void ExpectInstalled(const std::string& path, const std::vector<uint8_t>& bytes, time_t stamp, mode_t mode) {
  EXPECT_EQ(ReadBytes(path), bytes) << path;
  struct stat st = Lstat(path);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  EXPECT_EQ(st.st_mtime, stamp) << path;
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

void ExpectUntouched(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  ExpectInstalled(path, bytes, OldStamp, mode);
}

// Environment for every run: a known zone and umask.
struct TestEnvironment {
  std::string oldZone;
  bool hadZone;
  mode_t oldMask;
  TestEnvironment() {
    const char* z = std::getenv("TZ");
    hadZone = z != nullptr;
    if (z) oldZone = z;
    setenv("TZ", TestZone, 1);
    oldMask = umask(022);
  }
  ~TestEnvironment() {
    if (hadZone) setenv("TZ", oldZone.c_str(), 1);
    else unsetenv("TZ");
    umask(oldMask);
  }
};

TEST(FileExtraction, Cases) {
  TestEnvironment env;
  const std::vector<uint8_t> contents = Bytes("new contents\nsecond line\n");
  const std::vector<uint8_t> oldLonger(20000, 'o');
  const std::vector<uint8_t> big = Noise(20000);  // > 8192 compressed bytes
  const std::string longName = std::string(60, 'L') + std::string(40, 'M') + ".txt";
  const time_t started = time(nullptr);

  const std::vector<Case> cases = {
      {"FileAlways over a longer file: exact bytes, stored stamp, old mode",
       [&](const std::string& t) { Existing(t + "/DATA.BIN", oldLonger, 0640); },
       [&](PayloadWriter& p) { File(p, "DATA.BIN", contents); }, {}, "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/DATA.BIN", contents, Feb1997, 0640);
         ExpectField(r, "DATA.BIN");
       }},
      {"FileAlways of a new file: 0666 less the umask",
       nullptr, [&](PayloadWriter& p) { File(p, "NEW.TXT", contents, 'A'); }, {}, "",
       [&](const std::string& t, const SimResult&) { ExpectInstalled(t + "/NEW.TXT", contents, Feb1997, 0644); }},
      {"FileIfMissing absent behaves like FileAlways",
       nullptr, [&](PayloadWriter& p) { File(p, "README", contents, '+'); }, {}, "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/README", contents, Feb1997, 0644);
         ExpectField(r, "README");
       }},
      {"FileIfMissing present: shown, left alone, the run goes on behind it",
       [&](const std::string& t) { Existing(t + "/README", Bytes("mine"), 0600); },
       [&](PayloadWriter& p) {
        
         File(p, "README", contents, '+');
         File(p, "AFTER", contents);
        
       },
       {}, "",
       [&](const std::string& t, const SimResult& r) {
         ExpectUntouched(t + "/README", Bytes("mine"), 0600);
         ExpectInstalled(t + "/AFTER", contents, Feb1997, 0644);
         ExpectField(r, "AFTER");
       }},
      {"FileIfMissing present as a dangling link: the link stays, nothing made through it",
       [&](const std::string& t) { ASSERT_EQ(symlink("nowhere", (t + "/LINK").c_str()), 0); },
       [&](PayloadWriter& p) { File(p, "LINK", contents, '+'); }, {}, "",
       [&](const std::string& t, const SimResult&) {
         EXPECT_TRUE(S_ISLNK(Lstat(t + "/LINK").st_mode));
         EXPECT_FALSE(FileExists(t + "/nowhere"));
       }},
      {"FileIfMissing present as a directory",
       [&](const std::string& t) { ASSERT_EQ(mkdir((t + "/SUB").c_str(), 0755), 0); },
       [&](PayloadWriter& p) { File(p, "SUB", contents, '+'); }, {}, "",
       [&](const std::string& t, const SimResult&) { EXPECT_TRUE(S_ISDIR(Lstat(t + "/SUB").st_mode)); }},
      {"FileIfMissing present but unreadable still counts as present",
       [&](const std::string& t) { Existing(t + "/SECRET", Bytes("secret"), 0); },
       [&](PayloadWriter& p) { File(p, "SECRET", contents, '+'); }, {}, "",
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/SECRET", Bytes("secret"), 0); }},
      {"FileAlways over a symlink replaces the link, never the file it names",
       [&](const std::string& t) {
         Existing(t + "/real", Bytes("real"), 0644);
         ASSERT_EQ(symlink("real", (t + "/LINK").c_str()), 0);
       },
       [&](PayloadWriter& p) { File(p, "LINK", contents); }, {}, "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/LINK", contents, Feb1997, 0644);
         ExpectUntouched(t + "/real", Bytes("real"), 0644);
       }},
      {"a read-only target: message, file untouched (also as root)",
       [&](const std::string& t) { Existing(t + "/RO.TXT", Bytes("keep"), 0444); },
       [&](PayloadWriter& p) { File(p, "RO.TXT", contents); }, {}, CantWrite + "RO.TXT",
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/RO.TXT", Bytes("keep"), 0444); }},
      {"files installed before a stop stay",
       [&](const std::string& t) { Existing(t + "/RO.TXT", Bytes("keep"), 0400); },
       [&](PayloadWriter& p) { File(p, "FIRST", contents); File(p, "RO.TXT", contents); }, {},
       CantWrite + "RO.TXT",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/FIRST", contents, Feb1997, 0644);
         ExpectUntouched(t + "/RO.TXT", Bytes("keep"), 0400);
       }},
      {"a long name: 67 columns shown, the whole name on disk",
       nullptr, [&](PayloadWriter& p) { File(p, longName, contents); }, {}, "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/" + longName, contents, Feb1997, 0644);
         ExpectField(r, longName.substr(0, 67));
       }},
      {"a 1-character name: shown with 66 blanks",
       nullptr, [&](PayloadWriter& p) { File(p, "A", contents); }, {}, "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/A", contents, Feb1997, 0644);
         ExpectField(r, "A");
       }},
      {"a CP437 name becomes UTF-8 on disk",
       nullptr, [&](PayloadWriter& p) { File(p, "CAF\x90.TXT", contents); }, {}, "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/CAF\xC3\x89.TXT", contents, Feb1997, 0644);
       }},
      {"size 0: an empty file with the stored stamp",
       [&](const std::string& t) { Existing(t + "/EMPTY", Bytes("was here"), 0664); },
       [&](PayloadWriter& p) { p.File('F', Time0150, Date19970201, "EMPTY", {}); }, {}, "",
       [&](const std::string& t, const SimResult&) { ExpectInstalled(t + "/EMPTY", {}, Feb1997, 0664); }},
      {"decoded sizes 8192 and 8193",
       nullptr,
       [&](PayloadWriter& p) {
         File(p, "B8192", Pattern(8192));
         File(p, "B8193", Pattern(8193));
         File(p, "NOISE", big);
        
       },
       {}, "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/B8192", Pattern(8192), Feb1997, 0644);
         ExpectInstalled(t + "/B8193", Pattern(8193), Feb1997, 0644);
         ExpectInstalled(t + "/NOISE", big, Feb1997, 0644);
       }},
      {"an impossible stamp is not set: the time of writing stays",
       nullptr,
       [&](PayloadWriter& p) {
         File(p, "MONTH13", contents, 'F', Time0150, DateMonth13);
         File(p, "HOUR24", contents, 'F', 24 << 11, Date19970201);
         File(p, "FEB30", contents, 'F', Time0150, (17 << 9) | (2 << 5) | 30);
         File(p, "SEC60", contents, 'F', 30, Date19970201);
         File(p, "LEAPDAY", contents, 'F', Time0150, (16 << 9) | (2 << 5) | 29);
        
       },
       {}, "",
       [&](const std::string& t, const SimResult&) {
         for (const char* name : {"MONTH13", "HOUR24", "FEB30", "SEC60"}) {
           struct stat st = Lstat(t + "/" + name);
           EXPECT_GE(st.st_mtime, started - 1) << name;
           EXPECT_LE(st.st_mtime, time(nullptr) + 1) << name;
           EXPECT_EQ(ReadBytes(t + "/" + name), contents) << name;
         }
         // 29 February 1996 01:50:00 exists.
         EXPECT_EQ(Lstat(t + "/LEAPDAY").st_mtime, Feb1997 - 338 * 86400);
       }},
      {"programs become executable: \"#!\" and ELF, but not a replaced file",
       [&](const std::string& t) { Existing(t + "/OLD.SH", Bytes("echo"), 0600); },
       [&](PayloadWriter& p) {
         File(p, "SETUP", Bytes("#!/bin/sh\nexit 0\n"));
         File(p, "PROG", Bytes("\x7F" "ELF\x02\x01\x01"));
         File(p, "ALMOST", Bytes("\x7F" "EL"));
         File(p, "HASH", Bytes("#"));
         File(p, "OLD.SH", Bytes("#!/bin/sh\n"));
        
       },
       {}, "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/SETUP", Bytes("#!/bin/sh\nexit 0\n"), Feb1997, 0755);
         ExpectInstalled(t + "/PROG", Bytes("\x7F" "ELF\x02\x01\x01"), Feb1997, 0755);
         ExpectInstalled(t + "/ALMOST", Bytes("\x7F" "EL"), Feb1997, 0644);
         ExpectInstalled(t + "/HASH", Bytes("#"), Feb1997, 0644);
         ExpectInstalled(t + "/OLD.SH", Bytes("#!/bin/sh\n"), Feb1997, 0600);
       }},
      {"a key after the first block was written: aborted, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); }, {"--key-at-poll", "3=x"}, Aborted,
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644); }},
      {"a key during decoding of a new file: nothing left",
       nullptr, [&](PayloadWriter& p) { File(p, "BIG.DAT", big); }, {"--key-at-poll", "2=x"}, Aborted,
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/BIG.DAT")); }},
      {"a full disk in the middle of a file: message, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); }, {"--disk-full-after", "10000"},
       CantWrite + "BIG.DAT",
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644); }},
      {"a full disk on the second file: the first is installed",
       [&](const std::string& t) { Existing(t + "/SECOND", Bytes("old second"), 0644); },
       [&](PayloadWriter& p) { File(p, "FIRST", Pattern(8193)); File(p, "SECOND", Pattern(5000)); },
       {"--disk-full-after", "9000"}, CantWrite + "SECOND",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/FIRST", Pattern(8193), Feb1997, 0644);
         ExpectUntouched(t + "/SECOND", Bytes("old second"), 0644);
       }},
      {"a full disk exactly at the end of a file still installs it",
       nullptr, [&](PayloadWriter& p) { File(p, "EXACT", Pattern(8193)); },
       {"--disk-full-after", "8193"}, "",
       [&](const std::string& t, const SimResult&) { ExpectInstalled(t + "/EXACT", Pattern(8193), Feb1997, 0644); }},
      {"a missing directory in the path",
       nullptr, [&](PayloadWriter& p) { File(p, "nodir/X", contents); }, {}, CantWrite + "nodir/X",
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/nodir")); }},
      {"a file where a directory should be",
       [&](const std::string& t) { Existing(t + "/plain", Bytes("plain"), 0644); },
       [&](PayloadWriter& p) { File(p, "plain/X", contents); }, {}, CantWrite + "plain/X",
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/plain", Bytes("plain"), 0644); }},
      {"a name that is an existing directory",
       [&](const std::string& t) { ASSERT_EQ(mkdir((t + "/SUB").c_str(), 0755), 0); },
       [&](PayloadWriter& p) { File(p, "SUB", contents); }, {}, CantWrite + "SUB",
       [&](const std::string& t, const SimResult&) { EXPECT_TRUE(S_ISDIR(Lstat(t + "/SUB").st_mode)); }},
      {"a name that ends in a slash",
       nullptr, [&](PayloadWriter& p) { File(p, "X/", contents); }, {}, CantWrite + "X/", nullptr},
      {"an empty name (the target directory alone)",
       nullptr, [&](PayloadWriter& p) { File(p, "", contents); }, {}, "ERROR! Can't write file", nullptr},
      {"a name with a NUL byte names no file",
       nullptr, [&](PayloadWriter& p) { File(p, std::string("A\0B", 3), contents); }, {},
       "ERROR! Can't write file A", [&](const std::string& t, const SimResult&) {
         EXPECT_FALSE(FileExists(t + "/A"));
       }},
      {"a name longer than the OS allows",
       nullptr, [&](PayloadWriter& p) { File(p, std::string(255, '\x82'), contents); }, {},
       CantWrite + std::string(255 - CantWrite.size(), '\x82'), nullptr},
      {"data running past the end of the installer: corrupt, nothing written",
       [&](const std::string& t) { Existing(t + "/CUT", Bytes("keep"), 0644); },
       [&](PayloadWriter& p) {
         std::vector<uint8_t> body = {0x40, 0x0E, 0x41, 0x22, 3, 'C', 'U', 'T'};
         std::vector<uint8_t> data = Compress(contents);
         body.insert(body.end(), data.begin(), data.end());
         p.Raw('F', static_cast<int32_t>(data.size() + 100), body);
       },
       {}, "\x01corrupt",
       [&](const std::string& t, const SimResult&) { ExpectUntouched(t + "/CUT", Bytes("keep"), 0644); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string t = dir / "t";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    if (c.before) c.before(t);
    PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
    Field(p);
    c.records(p);
    Done(p);
    std::string installer = WriteInstaller(dir, p);
    std::vector<std::string> args = {"--cwd", t};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimResult r = RunSim(installer, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.rows.size(), 25u) << r.out << r.err;
    if (c.top.empty()) {
      EXPECT_EQ(r.Row(2), "DONE") << r.Row(0);
    } else if (c.top == "\x01corrupt") {
      EXPECT_EQ(r.Row(0), "File " + installer + " is corrupt!");
    } else {
      // Rows print CP437 as UTF-8; compare the cells instead.
      std::string top;
      for (size_t i = 0; i < c.top.size() && i < 80; ++i) top += static_cast<char>(r.Char(static_cast<int>(i), 0));
      EXPECT_EQ(top, c.top.substr(0, 80));
      EXPECT_EQ(r.Attr(0, 0), ErrorAttr);
    }
    if (c.check) c.check(t, r);
    EXPECT_EQ(Leftovers(dir.path), std::vector<std::string>{});
  }
}

}  // namespace

// File records run through `zendrak sim` on real directories: what lands on
// disk (bytes, stamp, mode), what the field shows, and that every stop leaves
// the previous file as it was and no temporary file behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "engine/installer_state.h"
#include "platform/dos_clock.h"
#include "tests/support/fixtures.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"

namespace {

// Runs file records against real directories and compares what is on disk afterwards with what the
// record asked for. A row of the big table prepares a directory, adds its records and names the
// expected end; Run() wraps them between the field and DONE, runs the simulator and then looks at
// the screen, the files and any leftovers. Files prepared by Existing carry an old stamp, which is
// how a later check knows they were not rewritten. The later tests cover built installers, time
// zones, write protection, ACLs and full disks, and some of them skip where the system or the user
// does not allow the setup.
const std::string CantWrite = "ERROR! Can't write file ";
// The sizes just below, at and just above this value are boundary cases, since writes are gathered
// to a MiB.
constexpr size_t Mib = 1 << 20;

// 1 February 1997 01:50:00 in the zone ZDK-3 (three hours east of UTC).
const char* const TestZone = "ZDK-3";
// 854761800 is that wall-clock time read as UTC. A zone three hours east reaches it three hours
// earlier, which gives 854751000.
constexpr time_t Feb1997 = 854761800 - 3 * 3600;
// The DOS time packs hour, minute and half seconds: 1 << 11 is 2048 and 50 << 5 is 1600, together
// 0x0E40.
constexpr uint16_t Time0150 = 0x0E40;
// The year counts from 1980: 17 << 9, 2 << 5 and day 1 add up to 0x2241.
constexpr uint16_t Date19970201 = 0x2241;
// Month 13 of 1997: a stamp that cannot be set.
constexpr uint16_t DateMonth13 = (17 << 9) | (13 << 5) | 1;
// It differs from the stamp the records carry, so a file left alone and a file installed cannot be
// confused.
constexpr time_t OldStamp = 1000000000;  // 2001, well before any test runs

// The length comes from the string object, but a plain literal is converted first and ends at its
// first NUL.
std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The i / 13 term shifts the sequence, which repeats after 52 bytes instead of 16: i = 0 gives '0'
// and i = 13 gives 'c'. Neither 8192 nor a MiB is a multiple of 52, so a block written in the
// wrong place or twice changes the content.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>("0123456789abcdef"[(i * 7 + i / 13) % 16]);
  return v;
}

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const std::vector<uint8_t>& part : parts) v.insert(v.end(), part.begin(), part.end());
  return v;
}

// lstat does not follow a link, so callers can tell a link from the file it names. On failure the
// struct stays zeroed and the test is already marked as failed.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void Stamp(const std::string& path, time_t t) {
  // Access and modification time get the same value, and the flag below applies them to a link
  // itself. A failed ASSERT leaves this helper, not the calling test.
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void Existing(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  WriteBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  // The stamp comes last because writing would renew it. Setting explicit times needs ownership,
  // not write permission, so this also works for modes 0444 and 0.
  Stamp(path, OldStamp);
}

// How a run must end: at the end of the chain, stopped with the message
// `top` (an error or the user's abort), or stopped because the installer is
// corrupt.
enum class End { Done, Failed, UserAbort, Corrupt };

// The installer runs with the directory `dir/t` as its current directory
// and an empty targetDir, so names land there as they are.
struct Case {
  // Rows fill these fields by position; reason has a default and is given where the system's text
  // is expected.
  const char* label;
  // Receives the path of the target directory and may be null when the case starts with an empty
  // one.
  std::function<void(const std::string& t)> before;
  std::function<void(PayloadWriter&)> records;
  std::vector<std::string> args;
  End end;
  // For errors and aborts. It holds the message in CP437 bytes, and Run() compares no more than
  // its first 80.
  std::string top;  // row 0 after a stop with a message
  // Runs after the screen checks and may be null when the message tells enough.
  std::function<void(const std::string& t, const SimResult& r)> check;
  // The system's reason a write error shows on the row below its message.
  std::string reason{};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Every payload sets the field for the file lines first (column 7 of row 24,
// attribute 0x1E) and shows DONE on row 2 last.
void Field(PayloadWriter& p) { p.Text(RecordKind::ShowText, 7, 24, 0x1E, ""); }
// The text is the last record, so seeing it proves that the chain was followed to its end.
void Done(PayloadWriter& p) { p.Text(RecordKind::ShowText, 0, 2, 7, "DONE"); }

// Puts name and content first and gives the kind and the stamp defaults, while PayloadWriter::File
// wants kind, time and date in front. The content is compressed here, so cases state plain bytes.
void File(PayloadWriter& p, const std::string& name, const std::vector<uint8_t>& plain,
          uint8_t kind = 'F', uint16_t time = Time0150, uint16_t date = Date19970201) {
  p.File(kind, time, date, name, Compress(plain));
}

// The field shows exactly `text` padded to 67 columns in 0x1E.
void ExpectField(const SimResult& r, const std::string& text) {
  std::string shown;
  // The field covers columns 7 to 73. Reading cells instead of the printed row also checks that
  // the padding blanks carry the attribute.
  for (int col = 7; col < 7 + 67; ++col) {
    shown += static_cast<char>(r.Char(col, 24));
    EXPECT_EQ(r.Attr(col, 24), 0x1E) << col;
  }
  EXPECT_EQ(shown, Padded(text));
  // Columns 6 and 74 border the field; a zero character there shows that nothing was written past
  // either edge.
  EXPECT_EQ(r.Char(6, 24), 0);
  EXPECT_EQ(r.Char(74, 24), 0);
}

void ExpectInstalled(const std::string& path, const std::vector<uint8_t>& bytes, time_t stamp,
                     mode_t mode) {
  // Reading follows a link, so the regular-file check on the Lstat result below is needed to rule
  // one out.
  EXPECT_EQ(ReadBytes(path), bytes) << path;
  struct stat st = Lstat(path);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  EXPECT_EQ(st.st_mtime, stamp) << path;
  // The mask takes in the set-id and sticky bits too, so an extra one among them fails the
  // comparison.
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

void ExpectUntouched(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
  // Matching bytes alone would not do: a file rewritten with the same content would have lost
  // OldStamp.
  ExpectInstalled(path, bytes, OldStamp, mode);
}

// Environment for every run: a known zone and umask.
struct TestEnvironment {
  std::string oldZone;
  bool hadZone;
  mode_t oldMask;
  TestEnvironment() {
    const char* z = std::getenv("TZ");
    // Whether TZ existed is kept apart from its value, so the destructor can unset it again
    // instead of leaving an empty string.
    hadZone = z != nullptr;
    if (z) oldZone = z;
    setenv("TZ", TestZone, 1);
    // umask returns the previous mask, which is saved for the destructor. With 022, a new plain
    // file gets 0644 and a program 0755.
    oldMask = umask(022);
  }
  ~TestEnvironment() {
    if (hadZone)
      setenv("TZ", oldZone.c_str(), 1);
    else
      unsetenv("TZ");
    umask(oldMask);
  }
};

// When the row now running began: a stamp that is not set lies after it.
time_t rowStarted = 0;

std::vector<Case> Cases() {
  // These are static because the lambdas in the returned table use them long after this function
  // has returned; ordinary locals would be gone by then.
  static const std::vector<uint8_t> contents = Bytes("new contents\nsecond line\n");
  static const std::vector<uint8_t> oldLonger(20000, 'o');
  static const std::vector<uint8_t> big = Noise(20000);  // > 8192 compressed bytes
  // 60 L, 40 M and ".txt" make 104 characters, so the 67-column field shows the 60 L and seven M.
  static const std::string longName = std::string(60, 'L') + std::string(40, 'M') + ".txt";

  return {
      {"FileAlways over a longer file: exact bytes, stored stamp, old mode",
       [&](const std::string& t) { Existing(t + "/DATA.BIN", oldLonger, 0640); },
       [&](PayloadWriter& p) { File(p, "DATA.BIN", contents); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         // The old file had 20000 bytes, so leftover bytes behind the new end would show here. Its
         // mode 0640 survives although a new file would get 0644.
         ExpectInstalled(t + "/DATA.BIN", contents, Feb1997, 0640);
         ExpectField(r, "DATA.BIN");
       }},
      {"FileAlways of a new file: 0666 less the umask",
       nullptr,
       [&](PayloadWriter& p) { File(p, "NEW.TXT", contents, 'A'); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/NEW.TXT", contents, Feb1997, 0644);
       }},
      {"FileIfMissing absent behaves like FileAlways",
       nullptr,
       [&](PayloadWriter& p) { File(p, "README", contents, '+'); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/README", contents, Feb1997, 0644);
         ExpectField(r, "README");
       }},
      {"FileIfMissing present: shown, left alone, the run goes on behind it",
       [&](const std::string& t) { Existing(t + "/README", Bytes("mine"), 0600); },
       [&](PayloadWriter& p) {
         File(p, "README", contents, '+');
         // This second record proves that the skipped file's data was stepped over: a loop that
         // stayed in it would find no header.
         File(p, "AFTER", contents);
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         ExpectUntouched(t + "/README", Bytes("mine"), 0600);
         ExpectInstalled(t + "/AFTER", contents, Feb1997, 0644);
         ExpectField(r, "AFTER");
       }},
      {"FileIfMissing present as a dangling link: the link stays, nothing made through it",
       [&](const std::string& t) { ASSERT_EQ(symlink("nowhere", (t + "/LINK").c_str()), 0); },
       [&](PayloadWriter& p) { File(p, "LINK", contents, '+'); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // The link's target does not exist, so a check that followed links would call the name
         // missing and create "nowhere" through it.
         EXPECT_TRUE(S_ISLNK(Lstat(t + "/LINK").st_mode));
         EXPECT_FALSE(FileExists(t + "/nowhere"));
       }},
      {"FileIfMissing present as a directory",
       [&](const std::string& t) { ASSERT_EQ(mkdir((t + "/SUB").c_str(), 0755), 0); },
       [&](PayloadWriter& p) { File(p, "SUB", contents, '+'); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         EXPECT_TRUE(S_ISDIR(Lstat(t + "/SUB").st_mode));
       }},
      {"FileIfMissing present but unreadable still counts as present",
       [&](const std::string& t) { Existing(t + "/SECRET", Bytes("secret"), 0); },
       [&](PayloadWriter& p) { File(p, "SECRET", contents, '+'); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // The mode has to be read before the next line changes it. chmod leaves the modification
         // time alone, so the stamp comparison afterwards still holds.
         EXPECT_EQ(Lstat(t + "/SECRET").st_mode & 07777, 0u);
         ASSERT_EQ(chmod((t + "/SECRET").c_str(), 0400), 0);  // to read it back
         ExpectUntouched(t + "/SECRET", Bytes("secret"), 0400);
       }},
      {"FileAlways over a symlink replaces the link, never the file it names",
       [&](const std::string& t) {
         Existing(t + "/real", Bytes("real"), 0644);
         ASSERT_EQ(symlink("real", (t + "/LINK").c_str()), 0);
       },
       [&](PayloadWriter& p) { File(p, "LINK", contents); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // The link's name now holds a regular file with a new file's mode, and the file the link
         // named keeps its bytes and its stamp.
         ExpectInstalled(t + "/LINK", contents, Feb1997, 0644);
         ExpectUntouched(t + "/real", Bytes("real"), 0644);
       }},
      {"a read-only target: message, file untouched (also as root)",
       [&](const std::string& t) { Existing(t + "/RO.TXT", Bytes("keep"), 0444); },
       [&](PayloadWriter& p) { File(p, "RO.TXT", contents); },
       {},
       End::Failed,
       CantWrite + "RO.TXT",
       [&](const std::string& t, const SimResult&) {
         ExpectUntouched(t + "/RO.TXT", Bytes("keep"), 0444);
       },
       "Permission denied"},
      {"files installed before a stop stay",
       [&](const std::string& t) { Existing(t + "/RO.TXT", Bytes("keep"), 0400); },
       [&](PayloadWriter& p) {
         File(p, "FIRST", contents);
         File(p, "RO.TXT", contents);
       },
       {},
       End::Failed,
       CantWrite + "RO.TXT",
       [&](const std::string& t, const SimResult&) {
         // Each file is finished before the next record runs, and a later stop does not take it
         // back.
         ExpectInstalled(t + "/FIRST", contents, Feb1997, 0644);
         ExpectUntouched(t + "/RO.TXT", Bytes("keep"), 0400);
       },
       "Permission denied"},
      {"replacements in a row, each looked at before it is made: bits and owner kept, a link "
       "replaced, a new file, a "
       "read-only file refused",
       [&](const std::string& t) {
         Existing(t + "/A", oldLonger, 0644);
         Existing(t + "/B", oldLonger, 0640);
         // As root, the owner and group are kept too.
         if (geteuid() == 0) {
           // Changing the owner needs root; for other users the case still checks the bits.
           ASSERT_EQ(chown((t + "/B").c_str(), 1234, 5678), 0);
         }
         Existing(t + "/C", oldLonger, 0664);  // bits the umask would take away
         Existing(t + "/real", Bytes("real"), 0644);
         ASSERT_EQ(symlink("real", (t + "/LINK").c_str()), 0);
         Existing(t + "/RO", Bytes("keep"), 0444);
       },
       [&](PayloadWriter& p) {
         File(p, "A", contents);
         File(p, "B", contents);
         File(p, "C", contents);
         // The link had no bits worth keeping, so this counts as a new file and the "#!" at its
         // start earns it 0755.
         File(p, "LINK", Bytes("#!/bin/sh\n"));
         File(p, "NEW", contents);
         File(p, "D", contents);
         File(p, "RO", contents);
       },
       {},
       End::Failed,
       CantWrite + "RO",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/A", contents, Feb1997, 0644);
         ExpectInstalled(t + "/B", contents, Feb1997, 0640);
         if (geteuid() == 0) {
           EXPECT_EQ(Lstat(t + "/B").st_uid, 1234u);
           EXPECT_EQ(Lstat(t + "/B").st_gid, 5678u);
         }
         // The umask 022 would have reduced 0664 to 0644; the old bits have to be applied
         // explicitly to come out whole.
         ExpectInstalled(t + "/C", contents, Feb1997, 0664);
         ExpectInstalled(t + "/LINK", Bytes("#!/bin/sh\n"), Feb1997, 0755);
         ExpectUntouched(t + "/real", Bytes("real"), 0644);
         ExpectInstalled(t + "/NEW", contents, Feb1997, 0644);
         ExpectInstalled(t + "/D", contents, Feb1997, 0644);
         // The refusal also has to work late in a run, after files of other kinds were replaced or
         // made.
         ExpectUntouched(t + "/RO", Bytes("keep"), 0444);
       },
       "Permission denied"},
      {"after a replacement, a directory of that name is refused",
       [&](const std::string& t) {
         Existing(t + "/A", oldLonger, 0644);
         ASSERT_EQ(mkdir((t + "/SUB").c_str(), 0755), 0);
       },
       [&](PayloadWriter& p) {
         File(p, "A", contents);
         File(p, "SUB", contents);
       },
       {},
       End::Failed,
       CantWrite + "SUB",
       [&](const std::string& t, const SimResult&) {
         // The earlier replacement stays installed when the directory stops the run.
         ExpectInstalled(t + "/A", contents, Feb1997, 0644);
         EXPECT_TRUE(S_ISDIR(Lstat(t + "/SUB").st_mode));
       },
       "Is a directory"},
      {"a long name: 67 columns shown, the whole name on disk",
       nullptr,
       [&](PayloadWriter& p) { File(p, longName, contents); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/" + longName, contents, Feb1997, 0644);
         ExpectField(r, longName.substr(0, 67));
       }},
      {"a 1-character name: shown with 66 blanks",
       nullptr,
       [&](PayloadWriter& p) { File(p, "A", contents); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/A", contents, Feb1997, 0644);
         ExpectField(r, "A");
       }},
      {"a CP437 name becomes UTF-8 on disk",
       nullptr,
       [&](PayloadWriter& p) { File(p, "CAF\x90.TXT", contents); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // Byte 0x90 is a capital E with acute in CP437, U+00C9 in Unicode, and so the two bytes
         // C3 89 in UTF-8.
         ExpectInstalled(t + "/CAF\xC3\x89.TXT", contents, Feb1997, 0644);
       }},
      {"size 0: an empty file with the stored stamp",
       [&](const std::string& t) { Existing(t + "/EMPTY", Bytes("was here"), 0664); },
       [&](PayloadWriter& p) { p.File('F', Time0150, Date19970201, "EMPTY", {}); },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // The record has no data to decode, yet the old content must go, the stored stamp must be
         // set and the old mode 0664 kept.
         ExpectInstalled(t + "/EMPTY", {}, Feb1997, 0664);
       }},
      {"decoded sizes 8192 and 8193",
       nullptr,
       [&](PayloadWriter& p) {
         // 8192 bytes end exactly on a block and 8193 leave one byte for the next; the noise also
         // needs more than one block of compressed input.
         File(p, "B8192", Pattern(8192));
         File(p, "B8193", Pattern(8193));
         File(p, "NOISE", big);
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/B8192", Pattern(8192), Feb1997, 0644);
         ExpectInstalled(t + "/B8193", Pattern(8193), Feb1997, 0644);
         ExpectInstalled(t + "/NOISE", big, Feb1997, 0644);
       }},
      {"an impossible stamp is not set: the time of writing stays",
       nullptr,
       [&](PayloadWriter& p) {
         File(p, "MONTH13", contents, 'F', Time0150, DateMonth13);
         // Hour 24 fits the five bits of the field, so the value survives packing and has to be
         // refused by the conversion.
         File(p, "HOUR24", contents, 'F', 24 << 11, Date19970201);
         File(p, "FEB30", contents, 'F', Time0150, (17 << 9) | (2 << 5) | 30);
         // Seconds are stored halved, so 30 in the low five bits means second 60.
         File(p, "SEC60", contents, 'F', 30, Date19970201);
         // The counterpart to FEB30: 1996 is a leap year, so this stamp is real and must be set.
         File(p, "LEAPDAY", contents, 'F', Time0150, (16 << 9) | (2 << 5) | 29);
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         for (const char* name : {"MONTH13", "HOUR24", "FEB30", "SEC60"}) {
           struct stat st = Lstat(t + "/" + name);
           // The file should carry the time of the run. One second of slack on either side allows
           // for clocks that differ slightly in what they round.
           EXPECT_GE(st.st_mtime, rowStarted - 1) << name;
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
         // The literal is split because E is a hexadecimal digit: written in one piece, it would
         // become part of the \x7F escape.
         File(p, "PROG",
              Bytes("\x7F"
                    "ELF\x02\x01\x01"));
         // Three of the four signature bytes, so the file is no program; the lone '#' below tests
         // the same edge for scripts.
         File(p, "ALMOST",
              Bytes("\x7F"
                    "EL"));
         File(p, "HASH", Bytes("#"));
         File(p, "OLD.SH", Bytes("#!/bin/sh\n"));
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/SETUP", Bytes("#!/bin/sh\nexit 0\n"), Feb1997, 0755);
         ExpectInstalled(t + "/PROG",
                         Bytes("\x7F"
                               "ELF\x02\x01\x01"),
                         Feb1997, 0755);
         ExpectInstalled(t + "/ALMOST",
                         Bytes("\x7F"
                               "EL"),
                         Feb1997, 0644);
         ExpectInstalled(t + "/HASH", Bytes("#"), Feb1997, 0644);
         // The content begins with "#!", but the replaced file's 0600 wins over the rule for new
         // programs.
         ExpectInstalled(t + "/OLD.SH", Bytes("#!/bin/sh\n"), Feb1997, 0600);
       }},
      {"a key after the first block was written: aborted, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); },
       {"--key-at-poll", "3=x"},
       End::UserAbort,
       Aborted,
       [&](const std::string& t, const SimResult&) {
         // Part of the new content had been written by then, so it must have gone somewhere other
         // than the old file.
         ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644);
       }},
      // A poll per 8 KiB of the stream, which noise makes about as long as
      // the file: the key comes while the second MiB is being written.
      {"a key while a MiB of a large file is being written: aborted, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", Noise(3 * Mib)); },
       {"--key-at-poll", "330=x"},
       End::UserAbort,
       Aborted,
       [&](const std::string& t, const SimResult&) {
         // Same demand for a file large enough to be written in several pieces: what was already
         // written must not reach the old name.
         ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644);
       }},
      {"a key during decoding of a new file: nothing left",
       nullptr,
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); },
       {"--key-at-poll", "2=x"},
       End::UserAbort,
       Aborted,
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/BIG.DAT")); }},
      {"a full disk in the middle of a file: message, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); },
       {"--disk-full-after", "10000"},
       End::Failed,
       CantWrite + "BIG.DAT",
       [&](const std::string& t, const SimResult&) {
         // The limit of 10000 lies inside the 20000 bytes of noise, so the failure comes after the
         // file was begun.
         ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644);
       },
       "No space left on device"},
      {"a full disk on the second file: the first is installed",
       [&](const std::string& t) { Existing(t + "/SECOND", Bytes("old second"), 0644); },
       [&](PayloadWriter& p) {
         // FIRST takes 8193 of the 9000 bytes allowed, which leaves 807 for the 5000 of SECOND.
         File(p, "FIRST", Pattern(8193));
         File(p, "SECOND", Pattern(5000));
       },
       {"--disk-full-after", "9000"},
       End::Failed,
       CantWrite + "SECOND",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/FIRST", Pattern(8193), Feb1997, 0644);
         ExpectUntouched(t + "/SECOND", Bytes("old second"), 0644);
       },
       "No space left on device"},
      {"a full disk exactly at the end of a file still installs it",
       nullptr,
       [&](PayloadWriter& p) { File(p, "EXACT", Pattern(8193)); },
       {"--disk-full-after", "8193"},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         // The limit equals the file's size: a disk that is full after the last byte is no
         // failure.
         ExpectInstalled(t + "/EXACT", Pattern(8193), Feb1997, 0644);
       }},
      {"writes gathered to a MiB: files of 1 MiB - 1, 1 MiB, 1 MiB + 1 and 2 MiB + 8193",
       [&](const std::string& t) { Existing(t + "/M2", oldLonger, 0640); },
       [&](PayloadWriter& p) {
         // The four sizes end just before a gathered write is full, exactly at it, one byte after
         // it, and in a third write.
         File(p, "M0", Pattern(Mib - 1));
         File(p, "M1", Pattern(Mib));
         File(p, "M1P", Pattern(Mib + 1));
         File(p, "M2", Pattern(2 * Mib + 8193));
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/M0", Pattern(Mib - 1), Feb1997, 0644);
         ExpectInstalled(t + "/M1", Pattern(Mib), Feb1997, 0644);
         ExpectInstalled(t + "/M1P", Pattern(Mib + 1), Feb1997, 0644);
         // The one file of the four that existed before, so it keeps 0640 while the others get the
         // mode of new files.
         ExpectInstalled(t + "/M2", Pattern(2 * Mib + 8193), Feb1997, 0640);
       }},
      {"whole MiBs of zeros are holes: inside a file and at its end, the content exact",
       nullptr,
       [&](PayloadWriter& p) {
         // The zeros begin and end on MiB boundaries here, so three whole MiBs can become holes,
         // with data following them.
         File(p, "INSIDE", Concat({Pattern(Mib), Zeros(3 * Mib), Pattern(8193)}));
         // Five pattern bytes reach into the second MiB, so just the third is entirely zero. The
         // file is exactly 3 MiB long and ends in a hole, so its length cannot come from a last
         // write of data.
         File(p, "ATEND", Concat({Pattern(Mib + 5), Zeros(2 * Mib - 5)}));
         // One byte short of a MiB: these zeros are expected to be stored, which makes the file a
         // measure for the check below.
         File(p, "SMALL", Zeros(Mib - 1));
       },
       {},
       End::Done,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectInstalled(t + "/INSIDE", Concat({Pattern(Mib), Zeros(3 * Mib), Pattern(8193)}),
                         Feb1997, 0644);
         ExpectInstalled(t + "/ATEND", Concat({Pattern(Mib + 5), Zeros(2 * Mib - 5)}), Feb1997,
                         0644);
         ExpectInstalled(t + "/SMALL", Zeros(Mib - 1), Feb1997, 0644);
         // Allocated: the data, not the zeros (a file system without holes
         // stores them all).
         auto allocated = [](const std::string& path) {
           // st_blocks counts units of 512 bytes, whatever block size the file system uses.
           return static_cast<size_t>(Lstat(path).st_blocks) * 512;
         };
         // If even the stored zeros take less space than their length, the file system saves space
         // by itself and the numbers prove nothing. Otherwise INSIDE needs about 1 MiB and 8193
         // bytes, and ATEND 2 MiB.
         if (allocated(t + "/SMALL") >= Mib - 1) {
           EXPECT_LT(allocated(t + "/INSIDE"), 2 * Mib);
           EXPECT_LT(allocated(t + "/ATEND"), 3 * Mib);
         }
       }},
      {"a full disk at the first of several writes of a file: message, the old file intact",
       [&](const std::string& t) { Existing(t + "/BIG.DAT", oldLonger, 0644); },
       [&](PayloadWriter& p) { File(p, "BIG.DAT", Pattern(3 * Mib)); },
       {"--disk-full-after", "1000"},
       End::Failed,
       CantWrite + "BIG.DAT",
       [&](const std::string& t, const SimResult&) {
         // The limit of 1000 bytes is below the size of the first gathered write, so that write
         // already fails.
         ExpectUntouched(t + "/BIG.DAT", oldLonger, 0644);
       },
       "No space left on device"},
      {"a full disk at the last write of a large new file: nothing left",
       nullptr,
       [&](PayloadWriter& p) { File(p, "BIG.DAT", Pattern(3 * Mib)); },
       {"--disk-full-after", std::to_string(3 * Mib - 1)},
       End::Failed,
       CantWrite + "BIG.DAT",
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/BIG.DAT")); },
       "No space left on device"},
      {"a full disk while writing a new file: nothing left",
       nullptr,
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big); },
       {"--disk-full-after", "10000"},
       End::Failed,
       CantWrite + "BIG.DAT",
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/BIG.DAT")); },
       "No space left on device"},
      {"FileIfMissing absent, aborted by a key: nothing left",
       nullptr,
       [&](PayloadWriter& p) { File(p, "BIG.DAT", big, '+'); },
       {"--key-at-poll", "3=x"},
       End::UserAbort,
       Aborted,
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/BIG.DAT")); }},
      {"a typed target directory is put in front of the name unchanged",
       [&](const std::string& t) { ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0); },
       [&](PayloadWriter& p) {
         p.AskDir(7, 23, 0x5C);
         // Run() set the field before these records, but AskDir has since drawn at another place
         // and in another attribute, so the field is set again for the file names.
         Field(p);
         File(p, "IN.SUB", contents);
         File(p, "ALSO", contents, '+');
       },
       {"--keys", "\"sub\" Enter"},
       End::Done,
       "",
       [&](const std::string& t, const SimResult& r) {
         ExpectInstalled(t + "/sub/IN.SUB", contents, Feb1997, 0644);
         ExpectInstalled(t + "/sub/ALSO", contents, Feb1997, 0644);
         // The same name without the typed directory must not exist, or the prefix was dropped.
         EXPECT_FALSE(FileExists(t + "/IN.SUB"));
         ExpectField(r, "ALSO");
       }},
      {"a path beyond 255 characters is never cut and used",
       [&](const std::string& t) {
         // 66 characters, a slash and 200 more make 267. Both parts would be valid names by
         // themselves, so the length of the whole path is what gets refused.
         ASSERT_EQ(mkdir((t + "/" + std::string(66, 'd')).c_str(), 0755), 0);
       },
       [&](PayloadWriter& p) {
         p.AskDir(7, 23, 0x5C);
         Field(p);
         File(p, std::string(200, 'n'), contents);
       },
       {"--keys", "\"" + std::string(66, 'd') + "\" Enter"},
       End::Failed,
       (CantWrite + std::string(66, 'd') + "/" + std::string(200, 'n')).substr(0, 255),
       [&](const std::string& t, const SimResult&) {
         EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
         DIR* d = opendir((t + "/" + std::string(66, 'd')).c_str());
         int entries = 0;
         while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
         closedir(d);
         EXPECT_EQ(entries, 0);
       },
       "File name too long"},
      {"a missing directory in the path",
       nullptr,
       [&](PayloadWriter& p) { File(p, "nodir/X", contents); },
       {},
       End::Failed,
       CantWrite + "nodir/X",
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/nodir")); },
       "No such file or directory"},
      {"a file where a directory should be",
       [&](const std::string& t) { Existing(t + "/plain", Bytes("plain"), 0644); },
       [&](PayloadWriter& p) { File(p, "plain/X", contents); },
       {},
       End::Failed,
       CantWrite + "plain/X",
       [&](const std::string& t, const SimResult&) {
         // A regular file in the middle of a path must not be replaced to make room for a
         // directory.
         ExpectUntouched(t + "/plain", Bytes("plain"), 0644);
       },
       "Not a directory"},
      {"a name that is an existing directory",
       [&](const std::string& t) { ASSERT_EQ(mkdir((t + "/SUB").c_str(), 0755), 0); },
       [&](PayloadWriter& p) { File(p, "SUB", contents); },
       {},
       End::Failed,
       CantWrite + "SUB",
       [&](const std::string& t, const SimResult&) {
         EXPECT_TRUE(S_ISDIR(Lstat(t + "/SUB").st_mode));
       },
       "Is a directory"},
      {"a name that ends in a slash",
       nullptr,
       [&](PayloadWriter& p) { File(p, "X/", contents); },
       {},
       End::Failed,
       CantWrite + "X/",
       nullptr,
       "Is a directory"},
      {"an empty name (the target directory alone)",
       nullptr,
       [&](PayloadWriter& p) { File(p, "", contents); },
       {},
       End::Failed,
       "ERROR! Can't write file",
       nullptr,
       "No such file or directory"},
      {"a name with a NUL byte names no file",
       nullptr,
       [&](PayloadWriter& p) { File(p, std::string("A\0B", 3), contents); },
       {},
       End::Failed,
       "ERROR! Can't write file A",
       [&](const std::string& t, const SimResult&) { EXPECT_FALSE(FileExists(t + "/A")); },
       "Invalid argument"},
      {"a name longer than the OS allows",
       nullptr,
       [&](PayloadWriter& p) { File(p, std::string(255, '\x82'), contents); },
       {},
       End::Failed,
       CantWrite + std::string(255 - CantWrite.size(), '\x82'),
       nullptr,
       "File name too long"},
      {"data running past the end of the installer: corrupt, nothing written",
       [&](const std::string& t) { Existing(t + "/CUT", Bytes("keep"), 0644); },
       [&](PayloadWriter& p) {
         // The body is written by hand, low byte first: 40 0E is the time 0x0E40 and 41 22 the
         // date 0x2241, followed by the name's length and its letters.
         std::vector<uint8_t> body = {0x40, 0x0E, 0x41, 0x22, 3, 'C', 'U', 'T'};
         std::vector<uint8_t> data = Compress(contents);
         body.insert(body.end(), data.begin(), data.end());
         // The size claims 100 bytes more than the data has, more than the DONE record and the
         // trailer behind it can fill.
         p.Raw('F', static_cast<int32_t>(data.size() + 100), body);
       },
       {},
       End::Corrupt,
       "",
       [&](const std::string& t, const SimResult&) {
         ExpectUntouched(t + "/CUT", Bytes("keep"), 0644);
       }},
  };
}

// Every case with unnamed files and again as on a file system without them.
class FileExtractionCase : public testing::TestWithParam<Case> {
 protected:
  void Run(bool named) {
    const Case& c = GetParam();
    // Created before any file is made, so that the prepared directories and the simulator see the
    // same zone and umask.
    TestEnvironment env;
    // Taken before the run; the cases with impossible stamps compare the files' times with it.
    rowStarted = time(nullptr);
    TempDir dir;
    std::string t = dir / "t";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    if (c.before) c.before(t);
    PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
    // The field comes before the case's records and DONE after them, so a case need not supply
    // either.
    Field(p);
    c.records(p);
    Done(p);
    std::string installer = WriteInstaller(dir, p);
    std::vector<std::string> args = {"--cwd", t};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Makes the simulator behave like a system without unnamed files, so the other way of writing
    // has to meet the same expectations.
    if (named) args.push_back("--no-unnamed-files");
    SimResult r = RunSim(installer, args);
    EXPECT_EQ(r.exitCode, c.end == End::Done        ? ExitDone
                          : c.end == End::UserAbort ? ExitAborted
                                                    : ExitFailed)
        << r.err;
    // Fatal, since the checks below read rows and cells of a complete screen.
    ASSERT_EQ(r.rows.size(), 25u) << r.out << r.err;
    if (c.end == End::Done) {
      EXPECT_EQ(r.Row(2), "DONE") << r.Row(0);
    } else if (c.end == End::Corrupt) {
      EXPECT_EQ(r.Row(0), Corrupt(installer));
    } else {
      // Rows print CP437 as UTF-8; compare the cells instead.
      std::string top;
      for (size_t i = 0; i < c.top.size() && i < 80; ++i)
        top += static_cast<char>(r.Char(static_cast<int>(i), 0));
      EXPECT_EQ(top, c.top.substr(0, 80));
      EXPECT_EQ(r.Attr(0, 0), ErrorAttr);
      // A message of 255 characters fills rows 0 to 3, so the reason is on row (255 - 1) / 80 + 1
      // = 4; one of exactly 80 still ends on row 0. After a user's abort the reason is empty and
      // the row must be blank.
      int below = c.top.size() > 80 ? static_cast<int>(c.top.size() - 1) / 80 + 1 : 1;
      EXPECT_EQ(r.Row(below), c.reason) << "the reason, on the row below the message";
    }
    if (c.check) c.check(t, r);
    // Searches from the top of the temporary directory, so a temporary file left beside the target
    // directory is found as well.
    EXPECT_EQ(Leftovers(dir.path), std::vector<std::string>{});
  }
};

TEST_P(FileExtractionCase, WithUnnamedFiles) { Run(false); }

TEST_P(FileExtractionCase, WithoutUnnamedFiles) { Run(true); }

INSTANTIATE_TEST_SUITE_P(Table, FileExtractionCase, testing::ValuesIn(Cases()),
                         NamedBy(&Case::label));

// Installers made by `zendrak build` from a script: the files arrive byte
// for byte, with the stamp the script gives or the source's own time.
TEST(FileExtraction, AnInstallerBuiltFromAScriptInstallsItsFilesAsTheyWere) {
  // The umask set here also shapes the source files, so readme.txt has 0644 and hands that mode
  // on.
  TestEnvironment env;
  TempDir dir;
  std::string src = dir / "src";
  std::string t = dir / "t";
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  const std::vector<uint8_t> text = Bytes("plain text\r\nwith DOS line ends\r\n");
  const std::vector<uint8_t> noise = Noise(30000, 3);
  const std::vector<uint8_t> script = Bytes("#!/bin/sh\necho set up\n");
  WriteBytes(src + "/readme.txt", text);
  WriteBytes(src + "/data.bin", noise);
  WriteBytes(src + "/setup.sh", script);
  WriteBytes(src + "/empty", {});
  const time_t sourceTime = 1234567890;  // even: DOS keeps seconds in steps of two
  // The script gives data.bin no stamp, so this time has to travel through the build into the
  // installed file.
  Stamp(src + "/data.bin", sourceTime);
  // The manifest carries each source's bits; the installer gives them.
  ASSERT_EQ(chmod((src + "/setup.sh").c_str(), 0755), 0);
  // Changing the bits does not touch the modification time set above.
  ASSERT_EQ(chmod((src + "/data.bin").c_str(), 0640), 0);
  WriteText(dir / "setup.zds",
            "text 7 24 0x1E \"\"\n"
            "file \"src/readme.txt\" \"README.TXT\" stamp=\"1997-02-01 01:50:00\"\n"
            "file \"src/data.bin\" \"DATA.BIN\"\n"
            "file \"src/setup.sh\" \"SETUP\" kind=S stamp=\"1997-02-01 01:50:00\"\n"
            "file-if-missing \"src/empty\" \"EMPTY\" stamp=\"1997-02-01 01:50:00\"\n"
            "file-if-missing \"src/readme.txt\" \"KEPT\"\n");
  // Made before the run, so the file-if-missing record for KEPT finds it and must leave it.
  Existing(t + "/KEPT", Bytes("user's own"), 0600);
  std::string installer = dir / "setup";
  CommandResult built =
      RunCommand({BinPath("zendrak"), "build", dir / "setup.zds", "-o", installer});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

  SimResult r = RunSim(installer, {"--cwd", t});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectInstalled(t + "/README.TXT", text, Feb1997, 0644);
  ExpectInstalled(t + "/DATA.BIN", noise, sourceTime, 0640);
  ExpectInstalled(t + "/SETUP", script, Feb1997, 0755);
  ExpectInstalled(t + "/EMPTY", {}, Feb1997, 0644);
  ExpectUntouched(t + "/KEPT", Bytes("user's own"), 0600);
  // The last name is shown although its file was skipped.
  ExpectField(r, "KEPT");
  EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
}

// The zone of New York while a test runs: summer time from the second
// Sunday of March to the first of November.
struct NewYorkZone {
  std::string old;
  bool hadZone;
  NewYorkZone() {
    const char* saved = std::getenv("TZ");
    hadZone = saved != nullptr;
    if (saved) old = saved;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // The conversion runs in this process, and localtime_r need not notice a changed TZ by itself;
    // tzset makes the C library read the new rules.
    tzset();
  }
  ~NewYorkZone() {
    if (hadZone)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    // Needed after restoring the variable too, or later tests in this process would go on with New
    // York's rules.
    tzset();
  }
};

// The local time of a DOS stamp, as the installer gives it to a file.
bool StampToTime(int y, int mo, int d, int h, int mi, int s, int64_t& t) {
  // Seven bits of year from 1980, four of month, five of day: 1997-02-01 becomes 0x2241. Month 13
  // or 15 still fits, so impossible dates reach the conversion unchanged.
  uint16_t date = static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d);
  // Dividing by two drops an odd second, so callers that compare exactly pass even ones.
  uint16_t time = static_cast<uint16_t>(h << 11 | mi << 5 | s / 2);
  return PlatformDosStampToTime(time, date, t);
}

// The stamp is local time under the zone's own rules, summer time included.
TEST(FileExtraction, StampsFollowTheLocalZoneAndImpossibleOnesAreRefused) {
  NewYorkZone zone;
  int64_t t = 0;
  ASSERT_TRUE(StampToTime(1997, 7, 1, 12, 0, 0, t));
  // 867715200 is midnight UTC on 1 July 1997, and noon in New York is 16:00 UTC then.
  EXPECT_EQ(t, 867715200 + 16 * 3600) << "summer: four hours behind UTC";
  ASSERT_TRUE(StampToTime(1997, 1, 15, 12, 0, 0, t));
  EXPECT_EQ(t, 853286400 + 17 * 3600) << "winter: five hours behind UTC";

  // Every day of the DOS range, at three times of day, comes back the same.
  static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2107 is 1980 + 127, the last year seven bits can hold.
  for (int y = 1980; y <= 2107; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int mo = 1; mo <= 12; ++mo) {
      // The comparison adds one day to February in leap years; 2100 gets 28 days, 2000 gets 29.
      for (int d = 1; d <= monthDays[mo - 1] + (mo == 2 && leap); ++d) {
        // Hours 1 and 2 are left out, because a change of summer time skips or repeats times there
        // and a round trip need not give the same hour back.
        for (int h : {0, 12, 23}) {
          ASSERT_TRUE(StampToTime(y, mo, d, h, 59, 58, t)) << y << "-" << mo << "-" << d;
          time_t back = static_cast<time_t>(t);
          struct tm f;
          // The way back uses the C library, independent of the function under test.
          ASSERT_NE(localtime_r(&back, &f), nullptr);
          ASSERT_EQ(f.tm_year + 1900, y);
          ASSERT_EQ(f.tm_mon + 1, mo);
          ASSERT_EQ(f.tm_mday, d);
          ASSERT_EQ(f.tm_hour, h);
          ASSERT_EQ(f.tm_min, 59);
          ASSERT_EQ(f.tm_sec, 58);
        }
      }
    }
  }

  EXPECT_TRUE(StampToTime(2000, 2, 29, 0, 0, 0, t)) << "2000 is a leap year";
}

// Around the changes of 2007: a time the change to summer time skips is
// read in winter time (an hour on), of the hour the change back brings
// twice the first is taken.
struct Change {
  const char* label;
  int mo, d, h, mi, s;
  // Seconds since 1970 in UTC, written out so that the expectation does not depend on a conversion
  // in the test.
  int64_t expected;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.label; }

// In March, 02:00 lies two seconds after 01:59:58 and equals 03:00 EDT, while 02:30 and 03:30
// share one instant. In November, 01:00 and 02:00 lie 7200 seconds apart, because the hour between
// them passes twice and the first is chosen.
const Change Changes[] = {
    {"01:59:58 EST", 3, 11, 1, 59, 58, 1173596398},
    {"02:00 skipped: 03:00 EDT", 3, 11, 2, 0, 0, 1173596400},
    {"02:30 skipped: 03:30 EDT", 3, 11, 2, 30, 0, 1173598200},
    {"03:30 EDT", 3, 11, 3, 30, 0, 1173598200},
    {"00:59:58 EDT", 11, 4, 0, 59, 58, 1194152398},
    {"01:00 twice: the first, EDT", 11, 4, 1, 0, 0, 1194152400},
    {"01:30 twice: the first, EDT", 11, 4, 1, 30, 0, 1194154200},
    {"01:59:58 twice: the first, EDT", 11, 4, 1, 59, 58, 1194155998},
    {"02:00 EST", 11, 4, 2, 0, 0, 1194159600},
};

class StampAroundAChange : public testing::TestWithParam<Change> {};

TEST_P(StampAroundAChange, FollowsTheLocalZone) {
  const Change& c = GetParam();
  NewYorkZone zone;
  int64_t t = 0;
  ASSERT_TRUE(StampToTime(2007, c.mo, c.d, c.h, c.mi, c.s, t));
  EXPECT_EQ(t, c.expected) << "2007-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":"
                           << c.s;
}

INSTANTIATE_TEST_SUITE_P(In2007, StampAroundAChange, testing::ValuesIn(Changes),
                         NamedBy(&Change::label));

struct Impossible {
  const char* label;
  int y, mo, d, h, mi, s;
};

void PrintTo(const Impossible& i, std::ostream* os) { *os << i.label; }

// The values are too large or too small for the calendar but still fit their bit fields: month 15,
// hour 31 and second 62, stored as 31, are the largest their fields can hold.
const Impossible ImpossibleStamps[] = {
    {"month 0", 1997, 0, 1, 0, 0, 0},           {"month 13", 1997, 13, 1, 0, 0, 0},
    {"month 15", 1997, 15, 1, 0, 0, 0},         {"day 0", 1997, 1, 0, 0, 0, 0},
    {"31 April", 1997, 4, 31, 0, 0, 0},         {"29 February 1981", 1981, 2, 29, 0, 0, 0},
    {"29 February 2100", 2100, 2, 29, 0, 0, 0}, {"hour 24", 1997, 1, 1, 24, 0, 0},
    {"hour 31", 1997, 1, 1, 31, 0, 0},          {"minute 60", 1997, 1, 1, 0, 60, 0},
    {"second 60", 1997, 1, 1, 0, 0, 60},        {"second 62", 1997, 1, 1, 0, 0, 62},
};

class ImpossibleStamp : public testing::TestWithParam<Impossible> {};

TEST_P(ImpossibleStamp, IsRefused) {
  const Impossible& i = GetParam();
  NewYorkZone zone;
  int64_t t = 0;
  EXPECT_FALSE(StampToTime(i.y, i.mo, i.d, i.h, i.mi, i.s, t))
      << i.y << "-" << i.mo << "-" << i.d << " " << i.h << ":" << i.mi << ":" << i.s;
}

INSTANTIATE_TEST_SUITE_P(Table, ImpossibleStamp, testing::ValuesIn(ImpossibleStamps),
                         NamedBy(&Impossible::label));

// One clock: the installer and `zendrak extract` give a stamp the same
// instant, also in the hours a change of summer time skips or repeats.
TEST(FileExtraction, TheInstallerAndExtractStampAFileAlike) {
  NewYorkZone zone;
  struct Row {
    const char* name;
    uint16_t time, date;
    time_t expected;
  };
  // 27 is 2007 - 1980: the days on which summer time began and ended that year.
  const uint16_t march11 = (27 << 9) | (3 << 5) | 11, november4 = (27 << 9) | (11 << 5) | 4;
  const Row rows[] = {
      {"SKIPPED", 2 << 11 | 30 << 5, march11, 1173598200},         // 02:30 -> 03:30 EDT
      {"TWICE", 1 << 11 | 30 << 5, november4, 1194154200},         // 01:30 EDT, the first
      {"PLAIN", 12 << 11, (27 << 9) | (7 << 5) | 1, 1183305600}};  // 1 July 12:00 EDT
  TempDir dir;
  std::string installed = dir / "installed", extracted = dir / "extracted";
  // The target of the installer is made here; the directory for extract is left for the command
  // itself to create.
  ASSERT_EQ(mkdir(installed.c_str(), 0755), 0);
  PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
  for (const Row& row : rows)
    p.File('F', row.time, row.date, row.name, Compress(std::string(row.name)));
  std::string installer = WriteInstaller(dir, p);
  SimResult r = RunSim(installer, {"--cwd", installed});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  CommandResult x = RunCommand({BinPath("zendrak"), "extract", installer, "-C", extracted});
  EXPECT_EQ(x.exitCode, 0) << x.err;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Lstat(installed + "/" + row.name).st_mtime, row.expected);
    // Both files are compared with a fixed instant and not merely with each other, so a shared
    // mistake would show.
    EXPECT_EQ(Lstat(extracted + "/" + row.name).st_mtime, row.expected);
  }
}

// A directory that cannot be written: mode 0555, or for root (whom modes do
// not stop) a read-only tmpfs. Neither a new file nor a replacement gets in.
TEST(FileExtraction, AWriteProtectedDirectoryKeepsWhatItHolds) {
  TestEnvironment env;
  TempDir dir;
  std::string t = dir / "t";
  std::string ro = t + "/ro";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  // Declared after the TempDir and therefore destroyed first, so the tmpfs is detached before the
  // directory under it is removed. An empty path means nothing was mounted.
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  } unmount;
  if (geteuid() == 0) {
    if (mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "root, and no tmpfs to mount";
    unmount.path = ro;
    // The old file has to be in place while the tmpfs is still writable; the next line then makes
    // it read-only.
    Existing(ro + "/OLD", Bytes("old"), 0644);
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    Existing(ro + "/OLD", Bytes("old"), 0644);
    // Last for the same reason: with mode 0555 the file could no longer be created.
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  }
  for (const char* name : {"ro/NEW", "ro/OLD"}) {
    SCOPED_TRACE(name);
    PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
    p.File('F', Time0150, Date19970201, name, Compress(Bytes("new")));
    SimResult r = RunSim(WriteInstaller(dir, p), {"--cwd", t});
    EXPECT_EQ(r.exitCode, ExitFailed) << r.err;
    // Only the message is compared, since the system's reason differs between a read-only file
    // system and a directory without write permission.
    EXPECT_EQ(r.Row(0), CantWrite + name);
  }
  ExpectUntouched(ro + "/OLD", Bytes("old"), 0644);
  EXPECT_FALSE(FileExists(ro + "/NEW"));
  EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
}

// A directory with a default ACL: a new file's bits follow the ACL instead
// of the umask, as any new file's do, but a replaced file keeps exactly the
// bits it had, the first of a run (its name found taken at the end) and
// the next (looked at before it is made) alike.
TEST(FileExtraction, ADefaultAclShapesNewFilesButNotReplacedOnes) {
  TestEnvironment env;
  TempDir dir;
  std::string t = dir / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  // user::rwx group::r-x other::--- in the kernel's xattr form: version 2,
  // then (tag, permissions, id) per entry.
  auto entry = [](std::vector<uint8_t>& v, uint16_t tag, uint16_t perm) {
    // Tag and permissions are 16 bits each, low byte first; the four 0xFF are an undefined id, as
    // these entries name no particular user or group.
    uint8_t e[8] = {static_cast<uint8_t>(tag),
                    static_cast<uint8_t>(tag >> 8),
                    static_cast<uint8_t>(perm),
                    0,
                    0xFF,
                    0xFF,
                    0xFF,
                    0xFF};
    v.insert(v.end(), e, e + 8);
  };
  std::vector<uint8_t> acl = {2, 0, 0, 0};
  // 7, 5 and 0 allow 0750. A new plain file asks for 0666, and what both permit is the 0640
  // expected of NEW.
  entry(acl, 0x01, 7);
  entry(acl, 0x04, 5);
  entry(acl, 0x20, 0);
  if (setxattr(t.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  // Made after the ACL was set, so the explicit chmod in Existing is what gives the files exactly
  // 0644.
  for (const char* name : {"FIRST", "SECOND"}) Existing(t + "/" + name, Bytes("old"), 0644);
  PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
  for (const char* name : {"FIRST", "SECOND", "NEW"})
    p.File('F', Time0150, Date19970201, name, Compress(Bytes("new")));
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "without unnamed files" : "unnamed files");
    // NEW has to be absent at the start of both rounds; in the first round there is nothing to
    // remove yet, so the result is ignored.
    unlink((t + "/NEW").c_str());
    std::vector<std::string> args = {"--cwd", t};
    if (named) args.push_back("--no-unnamed-files");
    SimResult r = RunSim(WriteInstaller(dir, p), args);
    EXPECT_EQ(r.exitCode, ExitDone) << r.err;
    ExpectInstalled(t + "/FIRST", Bytes("new"), Feb1997, 0644);
    ExpectInstalled(t + "/SECOND", Bytes("new"), Feb1997, 0644);
    if (!named) ExpectInstalled(t + "/NEW", Bytes("new"), Feb1997, 0640);
  }
  EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
}

// A real full disk (a tmpfs of 64 KiB; root only, others cannot mount one):
// the writes are gathered, so the disk is found full at the write at the end
// of the file, and still nothing of it stays and the old file is whole. On
// a tmpfs of 1.5 MiB, a file of 5 MiB finds it full in the writer thread, at
// its second MiB: the same message, for the same file.
TEST(FileExtraction, ARealFullDiskLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TestEnvironment env;
  TempDir dir;
  std::string t = dir / "t";
  std::string small = t + "/small";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs to mount";
  // Defined after the mount has succeeded, so its destructor needs no test for an empty path, and
  // it runs before the TempDir is removed.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  Existing(small + "/OLD", Bytes("old"), 0644);
  // 200000 bytes exceed the 64 KiB of the first disk but stay below one gathered write; 5 MiB take
  // several writes and exceed the 1.5 MiB of the second.
  for (size_t size : {size_t{200000}, 5 * Mib}) {
    if (size > Mib) {
      // Remounting changes the size and keeps the contents, so OLD is still there for the second
      // round.
      ASSERT_EQ(mount(nullptr, small.c_str(), nullptr, MS_REMOUNT, "size=1536k"), 0);
    }
    // One name replaces a file and the other is new, so both the old content and the absence of a
    // partial file get checked.
    for (const char* name : {"small/OLD", "small/NEW"}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
      PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
      p.File('F', Time0150, Date19970201, name, Compress(Pattern(size)));
      SimResult r = RunSim(WriteInstaller(dir, p), {"--cwd", t});
      EXPECT_EQ(r.exitCode, ExitFailed) << r.err;
      EXPECT_EQ(r.Row(0), CantWrite + name);
      EXPECT_EQ(r.Row(1), "No space left on device");
    }
    ExpectUntouched(small + "/OLD", Bytes("old"), 0644);
    EXPECT_FALSE(FileExists(small + "/NEW"));
    EXPECT_EQ(Leftovers(t), std::vector<std::string>{});
  }
  // What was written went with the unnamed file: the space is free again.
  PayloadWriter p(std::vector<uint8_t>(64, 0xCC));
  p.File('F', Time0150, Date19970201, "small/FITS", Compress(Pattern(40000)));
  SimResult r = RunSim(WriteInstaller(dir, p), {"--cwd", t});
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  ExpectInstalled(small + "/FITS", Pattern(40000), Feb1997, 0644);
}

}  // namespace

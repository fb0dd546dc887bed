// The local zone's offset, against glibc's localtime_r, which it stands in
// for: every zone file of the machine and a table of TZ values, at a grid
// of instants from 1979 to 2108 (the DOS years and a day either side) and
// at every change glibc shows, a second before, at and after it.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/local_zone.h"
#include "tests/support/scoped_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"

namespace {

constexpr int64_t From = 315446400 - 2 * 86400;  // 1979-12-30
constexpr int64_t To = 4354819200 + 2 * 86400;   // 2108-01-03
constexpr int64_t Step = 5 * 86400 + 3607;       // lands on every hour of the day in turn

int64_t GlibcOffset(int64_t t) {
  time_t at = static_cast<time_t>(t);
  struct tm fields;
  if (!localtime_r(&at, &fields)) return 0;
  return fields.tm_gmtoff;
}

// TZ set (or unset, for null) for the life of the object, for glibc too.
class Zone {
 public:
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ~Zone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The instants where ours and glibc's differ; at most a few, for the message.
std::string Differences() {
  std::string out;
  int count = 0;
  auto compare = [&](int64_t t) {
    int64_t ours = LocalOffsetAt(t), theirs = GlibcOffset(t);
    if (ours == theirs) return;
    if (++count <= 3)
      out += " at " + std::to_string(t) + ": " + std::to_string(ours) + " not " +
             std::to_string(theirs);
  };
  int64_t before = GlibcOffset(From);
  for (int64_t t = From; t < To; t += Step) {
    compare(t);
    int64_t next = t + Step;
    if (GlibcOffset(next) == before) continue;
    // A change between t and next: found to the second.
    int64_t low = t, high = next;
    while (high - low > 1) {
      int64_t mid = low + (high - low) / 2;
      (GlibcOffset(mid) == before ? low : high) = mid;
    }
    for (int64_t at : {high - 1, high, high + 1}) compare(at);
    before = GlibcOffset(next);
  }
  if (count > 3) out += " and " + std::to_string(count - 3) + " more";
  return out;
}

bool IsZoneFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "TZif", 4) == 0;
}

void ZoneFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "posix" || name == "right") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ZoneFiles(path, prefix + name + "/", out);
    else if (IsZoneFile(path))
      out.push_back(prefix + name);
  }
  closedir(d);
}

TEST(LocalZone, EveryZoneFileAsGlibcReadsIt) {
  std::vector<std::string> zones;
  ZoneFiles("/usr/share/zoneinfo", "", zones);
  if (zones.empty()) GTEST_SKIP() << "no zone files (tzdata) on this machine";
  EXPECT_GT(zones.size(), 300u);
  for (const std::string& name : zones) {
    Zone zone(name.c_str());
    EXPECT_EQ(Differences(), "") << name;
  }
}

struct TzCase {
  const char* label;
  const char* tz;  // null: unset
};

void PrintTo(const TzCase& c, std::ostream* os) { *os << c.label; }

class LocalZoneTz : public testing::TestWithParam<TzCase> {};

TEST_P(LocalZoneTz, AsGlibcReadsIt) {
  Zone zone(GetParam().tz);
  EXPECT_EQ(Differences(), "") << (GetParam().tz ? GetParam().tz : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(
    Values, LocalZoneTz,
    testing::Values(
        TzCase{"Unset", nullptr}, TzCase{"Empty", ""}, TzCase{"ColonAlone", ":"},
        TzCase{"ColonAndFile", ":Europe/Berlin"},
        TzCase{"AbsolutePath", "/usr/share/zoneinfo/Asia/Tokyo"},
        TzCase{"NoSuchFile", "Nowhere/Special"}, TzCase{"Garbage", "1!x"},
        TzCase{"StandardOnly", "JST-9"},
        TzCase{"QuotedNames", "<+0330>-3:30<+0430>,J79/24,J263/24"},
        TzCase{"UnitedStates", "EST5EDT,M3.2.0,M11.1.0"},
        TzCase{"Europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
        TzCase{"SouthernHemisphere", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        TzCase{"JulianDays", "XST3XDT,J60/1,J300/1:30"}, TzCase{"ZeroBasedDays", "XST3XDT,59,299"},
        TzCase{"NegativeTimes", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"},
        TzCase{"LateTimes", "XST-2XDT,M3.4.4/26,M10.5.5/25"},
        TzCase{"DstOffsetGiven", "XST5XDT4:30,M4.1.0,M10.5.0"},
        TzCase{"OffsetWithSeconds", "XST-5:45:30"}, TzCase{"FifthWeek", "XST0XDT,M2.5.0,M9.5.6"},
        TzCase{"NoDstName", "XST5,M3.2.0,M11.1.0"}, TzCase{"BadRule", "XST5XDT,M13.1.0,M11.1.0"},
        TzCase{"OldCommaForm", "XST5XDTM3.2.0M11.1.0"},
        // Numbers as sscanf's %hu reads them: blanks and a sign before the
        // digits, the value modulo 2^16, the largest when too large.
        TzCase{"SignAfterTheSign", "XST-+5"},
        TzCase{"BlanksBeforeNumbers", "XST- 5XDT,M 3.2.0/ 1,M11.1.0"},
        TzCase{"HoursModulo65536", "XST-10485761"},
        TzCase{"HoursTooLarge", "XST-1048576000000000000000"},
        // A refused "J" keeps day 0, the day before the year.
        TzCase{"JulianWithoutADay", "XST24XDT-24,J"},
        // A refused date keeps the month it read; one past glibc's table
        // of months comes after the year (and the time of day is 0).
        TzCase{"MonthPastTheTable", "EST5EDT,M99.9.9"}, TzCase{"MonthAlone", "EST5EDT,M99"},
        TzCase{"EndMonthPastTheTable", "EST5EDT,M3.2.0,M99"},
        TzCase{"MonthIntoTheLeapYearsTable", "XST5XDT,M3.2.0,M14.2.0"},
        TzCase{"MonthPastTheTableEastOfUtc", "XST-24:59:59XDT,M26.1.0,M10.5.0"},
        TzCase{"MonthPastTheTableWithATime", "XST5XDT,M3.2.0,M13.5.6/-23"}),
    NamedBy(&TzCase::label));

// Zone files that bend RFC 8536, each as glibc takes it (or refuses it,
// which is UTC): built from a header and a block of each size of time.
std::string Be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}

struct ZoneBlock {
  std::vector<int64_t> times;  // each of type 0
  std::vector<int32_t> offsets;
  std::string chars = "JST";
  int nameAt = 0;  // every type's name
};

std::string Block(char version, const ZoneBlock& b, int width) {
  std::string out = "TZif" + std::string(1, version) + std::string(15, '\0');
  out += Be(0, 4) + Be(0, 4) + Be(0, 4) + Be(b.times.size(), 4) + Be(b.offsets.size(), 4) +
         Be(b.chars.size(), 4);
  for (int64_t t : b.times) out += Be(static_cast<uint64_t>(t), width);
  out += std::string(b.times.size(), '\0');
  for (int32_t o : b.offsets)
    out += Be(static_cast<uint32_t>(o), 4) + '\0' + static_cast<char>(b.nameAt);
  return out + b.chars;
}

struct ZoneFileCase {
  const char* label;
  char version;
  ZoneBlock first, second;
  std::string tail;  // behind the second block
};

void PrintTo(const ZoneFileCase& c, std::ostream* os) { *os << c.label; }

class LocalZoneFile : public testing::TestWithParam<ZoneFileCase> {};

TEST_P(LocalZoneFile, AsGlibcReadsIt) {
  const ZoneFileCase& c = GetParam();
  TempDir dir;
  WriteText(dir / "zone", Block(c.version, c.first, 4) + Block(c.version, c.second, 8) + c.tail);
  Zone zone((dir / "zone").c_str());
  EXPECT_EQ(Differences(), "");
}

const ZoneBlock Utc{{}, {0}, "UTC"};
const ZoneBlock Japan{{0}, {9 * 3600}};

INSTANTIATE_TEST_SUITE_P(
    Bent, LocalZoneFile,
    testing::Values(
        ZoneFileCase{"Sound", '2', Utc, Japan, "\nJST-9\n"},
        // Any version but 0 has the 64-bit block.
        ZoneFileCase{"VersionOne", '1', Utc, Japan, "\nJST-9\n"},
        // glibc wants two bytes or more behind it, and refuses the file else.
        ZoneFileCase{"NothingBehind", '2', Utc, Japan, ""},
        ZoneFileCase{"OneByteBehind", '2', Utc, Japan, "\n"},
        ZoneFileCase{"EmptyFooter", '2', Utc, Japan, "\n\n"},
        // The footer is all behind its '\n' but the file's last byte.
        ZoneFileCase{"FooterWithoutItsNewline", '2', Utc, Japan, "\nJST-9"},
        ZoneFileCase{"FooterWithTwoLines", '2', Utc, Japan, "\nJST-9XDT\n-11,M3.2.0,M11.1.0\n"},
        ZoneFileCase{"LongFooter", '2', Utc, Japan, "\n<" + std::string(600, 'A') + ">-9\n"},
        // Only the block that is read must have types, and as many as it likes.
        ZoneFileCase{"FirstBlockWithoutTypes", '2', ZoneBlock{{}, {}, ""}, Japan, "\nJST-9\n"},
        ZoneFileCase{"ManyTypes", '2', Utc, ZoneBlock{{0}, std::vector<int32_t>(300, 9 * 3600)},
                     "\nJST-9\n"},
        // A name may begin at the very end of the names.
        ZoneFileCase{"NameAtTheEnd", '2', Utc, ZoneBlock{{0}, {9 * 3600}, "JST", 3}, "\nJST-9\n"}),
    NamedBy(&ZoneFileCase::label));

// A refused date keeps the month it read, which may lie outside 1..12.
// glibc then reads its table of month starts beyond the months (into the
// table of the other kind of year, where we follow it, or past the table):
// never past ours, and always one of the rule's two offsets.
TEST(LocalZone, MonthOutsideTheYear) {
  for (const char* tz : {"XST5XDT,M3.2.0,M", "XST5XDT,M3.2.0,M14.2.0", "XST5XDT,M0.2.0,M11.1.0"}) {
    Zone zone(tz);
    for (int64_t t = From; t < To; t += Step) {
      int64_t offset = LocalOffsetAt(t);
      EXPECT_TRUE(offset == -5 * 3600 || offset == -4 * 3600)
          << tz << " at " << t << ": " << offset;
    }
  }
  // Month 0 of a leap year lies inside glibc's table: the same offsets.
  Zone zone("XST5XDT,M3.2.0,M");
  for (int64_t t = 1704067200; t < 1735689600; t += 86400 + 3607)  // 2024
    EXPECT_EQ(LocalOffsetAt(t), GlibcOffset(t)) << t;
}

// TZ naming what is no regular file (a FIFO, a directory, a terminal) is
// read as a rule, which such a path is not: UTC, at once. Opening a FIFO
// would wait for a writer for ever (glibc waits), in the installer's
// start-up and in --check too. Each run in a child that an alarm ends.
bool EndsWithin(int seconds, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(static_cast<unsigned>(seconds));
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LocalZone, ANameThatIsNoRegularFileIsReadAtOnceAsUtc) {
  TempDir dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& tz : {fifo, ":" + fifo, dir.path, std::string("/dev/tty")}) {
    EXPECT_TRUE(EndsWithin(5, [&] {
      setenv("TZ", tz.c_str(), 1);
      return LocalOffsetAt(1719835200) == 0 ? 0 : 1;
    })) << tz;
  }
  PayloadWriter p = StubPayload();
  p.Text(RecordKind::ShowText, 0, 0, 7, "sound");
  std::string installer = WriteStubInstaller(dir, p.Finish());
  EXPECT_TRUE(EndsWithin(10, [&] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TZ", fifo.c_str(), 1);
    execl(installer.c_str(), installer.c_str(), "--check", static_cast<char*>(nullptr));
    return 1;
  }));
}

// TZDIR moves the zone files, as for glibc.
TEST(LocalZone, TzdirIsTheZoneDirectory) {
  if (!IsZoneFile("/usr/share/zoneinfo/Europe/Berlin"))
    GTEST_SKIP() << "no zone files (tzdata) on this machine";
  ScopedEnv zoneDir("TZDIR", "/usr/share/zoneinfo/Europe");
  Zone zone("Berlin");
  EXPECT_EQ(LocalOffsetAt(1719835200), 7200) << "2024-07-01: summer time in Berlin";
  EXPECT_EQ(Differences(), "");
}

}  // namespace

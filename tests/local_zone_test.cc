// The local zone's offset, against glibc's localtime_r, which it stands in
// for: every zone file of the machine and a table of TZ values, at a grid
// of instants from 1979 to 2108 (the DOS years and a day either side) and
// at every change glibc shows, a second before, at and after it.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/local_zone.h"
#include "tests/support/table_rows.h"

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
    if (tz) setenv("TZ", tz, 1);
    else unsetenv("TZ");
    tzset();
  }
  ~Zone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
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
    if (++count <= 3) out += " at " + std::to_string(t) + ": " + std::to_string(ours) + " not " + std::to_string(theirs);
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
    if (S_ISDIR(st.st_mode)) ZoneFiles(path, prefix + name + "/", out);
    else if (IsZoneFile(path)) out.push_back(prefix + name);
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
        TzCase{"ColonAndFile", ":Europe/Berlin"}, TzCase{"AbsolutePath", "/usr/share/zoneinfo/Asia/Tokyo"},
        TzCase{"NoSuchFile", "Nowhere/Special"}, TzCase{"Garbage", "1!x"},
        TzCase{"StandardOnly", "JST-9"}, TzCase{"QuotedNames", "<+0330>-3:30<+0430>,J79/24,J263/24"},
        TzCase{"UnitedStates", "EST5EDT,M3.2.0,M11.1.0"}, TzCase{"Europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
        TzCase{"SouthernHemisphere", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
        TzCase{"JulianDays", "XST3XDT,J60/1,J300/1:30"}, TzCase{"ZeroBasedDays", "XST3XDT,59,299"},
        TzCase{"NegativeTimes", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"},
        TzCase{"LateTimes", "XST-2XDT,M3.4.4/26,M10.5.5/25"}, TzCase{"DstOffsetGiven", "XST5XDT4:30,M4.1.0,M10.5.0"},
        TzCase{"OffsetWithSeconds", "XST-5:45:30"}, TzCase{"FifthWeek", "XST0XDT,M2.5.0,M9.5.6"},
        TzCase{"NoDstName", "XST5,M3.2.0,M11.1.0"}, TzCase{"BadRule", "XST5XDT,M13.1.0,M11.1.0"},
        TzCase{"OldCommaForm", "XST5XDTM3.2.0M11.1.0"}),
    NamedBy(&TzCase::label));

// TZDIR moves the zone files, as for glibc.
TEST(LocalZone, TzdirIsTheZoneDirectory) {
  if (!IsZoneFile("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no zone files (tzdata) on this machine";
  setenv("TZDIR", "/usr/share/zoneinfo/Europe", 1);
  {
    Zone zone("Berlin");
    EXPECT_EQ(LocalOffsetAt(1719835200), 7200) << "2024-07-01: summer time in Berlin";
    EXPECT_EQ(Differences(), "");
  }
  unsetenv("TZDIR");
}

}  // namespace

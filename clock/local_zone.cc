// The zone file format is RFC 8536 (TZif); the rule strings are POSIX's
// TZ. Where glibc's reading differs from the letter of either, glibc's is
// followed: it is what every other program on the machine shows.

#include <errno.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "clock/local_zone.h"

namespace {

constexpr int64_t Day = 86400;

// A change between standard and summer time, as glibc keeps it.
struct Rule {
  enum Type : uint8_t {
    J0,
    J1,
    M
  } type = J0;  // day of year from 0; from 1 without 29 February; Mm.n.d
  unsigned m = 0, n = 0, d = 0;
  int64_t secs = 0;    // local time of day of the change
  int64_t offset = 0;  // seconds east of UTC while the rule holds
};

// rules[0]: standard time, and when summer time begins; rules[1]: summer
// time, and when it ends.
struct PosixZone {
  Rule rules[2];
};

struct Zone {
  bool fromFile = false;
  // The file's data block: transition times (timeSize bytes, big-endian),
  // the type of each, the types (6 bytes each).
  const uint8_t* times = nullptr;
  int timeSize = 8;
  uint32_t timeCount = 0;
  const uint8_t* typeOfTime = nullptr;
  const uint8_t* types = nullptr;
  uint32_t typeCount = 0;
  bool hasFooter = false;
  PosixZone rule;  // the file's footer, or the TZ string itself
};

Zone zone;
bool zoneRead = false;
bool tzWasSet = false;
char tzWas[PATH_MAX + 1];

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int64_t TimeAt(const Zone& z, uint32_t i) {
  const uint8_t* p = z.times + static_cast<size_t>(i) * z.timeSize;
  if (z.timeSize == 4) return static_cast<int32_t>(Be32(p));
  return static_cast<int64_t>(static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4));
}

int64_t TypeOffset(const Zone& z, uint32_t type) {
  return static_cast<int32_t>(Be32(z.types + 6 * type));
}
bool TypeIsDst(const Zone& z, uint32_t type) { return z.types[6 * type + 4] != 0; }

// ------------------------------------------------------------ TZ rules

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number as sscanf's %hu reads it: blanks, a sign and digits, as
// strtoul takes them (negated when the sign is '-', the largest value
// when too large), kept modulo 2^16. False when there are no digits.
bool Number(const char*& p, unsigned& value) {
  const char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
  bool negative = *q == '-';
  if (*q == '+' || *q == '-') ++q;
  if (!IsDigit(*q)) return false;
  uint64_t v = 0;
  bool tooLarge = false;
  for (; IsDigit(*q); ++q) {
    unsigned digit = static_cast<unsigned>(*q - '0');
    if (v > (UINT64_MAX - digit) / 10)
      tooLarge = true;
    else
      v = v * 10 + digit;
  }
  if (tooLarge)
    v = UINT64_MAX;
  else if (negative)
    v = 0 - v;
  value = static_cast<unsigned>(v & 0xFFFF);
  p = q;
  return true;
}

// "hh[:mm[:ss]]": how many fields were read; `p` behind the last of them.
int Clock(const char*& p, unsigned& hh, unsigned& mm, unsigned& ss) {
  const char* q = p;
  if (!Number(q, hh)) return 0;
  p = q;
  if (*q != ':') return 1;
  ++q;
  if (!Number(q, mm)) return 1;
  p = q;
  if (*q != ':') return 2;
  ++q;
  if (!Number(q, ss)) return 2;
  p = q;
  return 3;
}

bool Name(const char*& tz) {
  const char* p = tz;
  while (IsAlpha(*p)) ++p;
  if (p - tz < 3) {
    p = tz;
    if (*p++ != '<') return false;
    const char* start = p;
    while (IsAlpha(*p) || IsDigit(*p) || *p == '+' || *p == '-') ++p;
    if (*p++ != '>' || p - 1 - start < 3) return false;
  }
  tz = p;
  return true;
}

unsigned Min(unsigned a, unsigned b) { return a < b ? a : b; }

bool Offset(const char*& tz, PosixZone& z, int which) {
  if (which == 0 && *tz != '+' && *tz != '-' && !IsDigit(*tz)) return false;
  int64_t sign = -1;
  if (*tz == '+' || *tz == '-') sign = *tz++ == '-' ? 1 : -1;
  unsigned hh = 0, mm = 0, ss = 0;
  if (Clock(tz, hh, mm, ss) > 0) {
    z.rules[which].offset = sign * (Min(ss, 59) + Min(mm, 59) * 60 + Min(hh, 24) * 3600);
  } else if (which == 0) {
    z.rules[0].offset = 0;
    return false;
  } else {
    z.rules[1].offset = z.rules[0].offset + 3600;
  }
  return true;
}

bool ParseRule(const char*& tzp, Rule& r, int which) {
  const char* tz = tzp;
  tz += *tz == ',';
  if (*tz == 'J' || IsDigit(*tz)) {
    r.type = *tz == 'J' ? Rule::J1 : Rule::J0;
    if (r.type == Rule::J1 && !IsDigit(*++tz)) return false;
    unsigned long d = 0;
    while (IsDigit(*tz)) {
      if (d <= 365) d = d * 10 + static_cast<unsigned>(*tz - '0');
      ++tz;
    }
    if (d > 365 || (r.type == Rule::J1 && d == 0)) return false;
    r.d = static_cast<unsigned>(d);
  } else if (*tz == 'M') {
    r.type = Rule::M;
    const char* p = tz + 1;
    if (!Number(p, r.m) || *p++ != '.' || !Number(p, r.n) || *p++ != '.' || !Number(p, r.d))
      return false;
    if (r.m < 1 || r.m > 12 || r.n < 1 || r.n > 5 || r.d > 6) return false;
    tz = p;
  } else if (*tz == '\0') {
    // No dates: those of the United States since 2007.
    r.type = Rule::M;
    r.m = which == 0 ? 3 : 11;
    r.n = which == 0 ? 2 : 1;
    r.d = 0;
  } else {
    return false;
  }
  if (*tz != '\0' && *tz != '/' && *tz != ',') return false;
  if (*tz == '/') {
    ++tz;
    if (*tz == '\0') return false;
    bool negative = *tz == '-';
    tz += negative;
    unsigned hh = 2, mm = 0, ss = 0;
    Clock(tz, hh, mm, ss);
    r.secs = (negative ? -1 : 1) * static_cast<int64_t>(hh * 3600 + mm * 60 + ss);
  } else {
    r.secs = 2 * 3600;
  }
  tzp = tz;
  return true;
}

// As glibc's __tzset_parse_tz: what parses is kept, the rest stays as
// zeroed, which is UTC.
PosixZone ParsePosix(const char* tz) {
  PosixZone z;
  if (!Name(tz) || !Offset(tz, z, 0)) return z;
  if (*tz == '\0') {
    z.rules[1].offset = z.rules[0].offset;
    return z;
  }
  if (Name(tz)) Offset(tz, z, 1);
  if (ParseRule(tz, z.rules[0], 0)) ParseRule(tz, z.rules[1], 1);
  return z;
}

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The year (UTC) of instant `t`.
int64_t YearOf(int64_t t) {
  int64_t days = t / Day - (t % Day < 0);
  // Howard Hinnant's civil_from_days.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2);
}

// Behind glibc's table of month starts lies what its build put there; on
// x86-64 glibc these values put a change after the year's end for every
// month up to 2153 of a refused rule (whose time of day is then 0).
constexpr int64_t PastTheMonths = 0xFFFF;

// The day of the year (from 0) that month `m` (from 0; 12 is the year's
// end) starts on, from glibc's table of both kinds of year, one behind the
// other. A rule that glibc refused keeps what it read of its month, which
// may lie outside 1..12: then glibc reads into the other kind of year, and
// so do we; behind the whole table it reads what lies there, which puts the
// change after the year (PastTheMonths); before it (month 0 of a common
// year) a 0.
int64_t MonthStart(bool leap, int64_t m) {
  static const unsigned short monthStarts[26] = {0,   31,  59,  90,  120, 151, 181, 212, 243,
                                                 273, 304, 334, 365, 0,   31,  60,  91,  121,
                                                 152, 182, 213, 244, 274, 305, 335, 366};
  int64_t i = (leap ? 13 : 0) + m;
  return i < 0 ? 0 : i < 26 ? monthStarts[i] : PastTheMonths;
}

// When `r` changes in `year`, as glibc's compute_change has it (which
// counts from 1970 for every year up to 1970).
int64_t ChangeIn(const Rule& r, int64_t year) {
  int64_t t = 0;
  if (year > 1970)
    t = ((year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
         ((year - 1) / 400 - 1970 / 400)) *
        Day;
  switch (r.type) {
    case Rule::J1:
      t += (static_cast<int64_t>(r.d) - 1) * Day;  // a refused "J" keeps day 0: the day before
      if (r.d >= 60 && IsLeap(year)) t += Day;
      break;
    case Rule::J0:
      t += r.d * Day;
      break;
    case Rule::M: {
      int64_t first = MonthStart(IsLeap(year), r.m - int64_t{1}),
              next = MonthStart(IsLeap(year), r.m);
      t += first * Day;
      // Zeller's congruence: the weekday of the month's first day.
      int64_t m1 = (r.m + 9) % 12 + 1;
      int64_t yy0 = r.m <= 2 ? year - 1 : year;
      int64_t yy1 = yy0 / 100, yy2 = yy0 % 100;
      int64_t dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      int64_t d = static_cast<int64_t>(r.d) - dow;
      if (d < 0) d += 7;
      for (unsigned i = 1; i < r.n; ++i) {
        if (d + 7 >= next - first) break;
        d += 7;
      }
      t += d * Day;
      break;
    }
  }
  return t - r.offset + r.secs;
}

int64_t PosixOffsetAt(const PosixZone& z, int64_t t) {
  int64_t year = YearOf(t);
  int64_t begins = ChangeIn(z.rules[0], year), ends = ChangeIn(z.rules[1], year);
  // Summer time across the new year (the southern hemisphere).
  bool dst = begins > ends ? t < ends || t >= begins : t >= begins && t < ends;
  return z.rules[dst].offset;
}

// ------------------------------------------------------------ zone files

// Zone files are a few kilobytes; one that fills this is no zone file.
constexpr size_t ZoneFileRoom = 1 << 16;
uint8_t fileBytes[ZoneFileRoom];
char footer[ZoneFileRoom];  // a zone file's, as a string

// Up to ZoneFileRoom bytes of the file into fileBytes. A regular file
// only, opened without waiting: a FIFO or a terminal under the name would
// hold the installer at its start for ever.
bool ReadWhole(const char* path, size_t& size) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  size = 0;
  for (;;) {
    ssize_t n = read(fd, fileBytes + size, sizeof fileBytes - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
    if (size == sizeof fileBytes) break;
  }
  close(fd);
  return true;
}

struct Counts {
  uint32_t isut, isstd, leap, time, type, chars;
};

// glibc checks no more of a header than this.
bool HeaderAt(const uint8_t* bytes, size_t at, size_t size, Counts& c) {
  if (at > size || size - at < 44 || std::memcmp(bytes + at, "TZif", 4) != 0) return false;
  const uint8_t* p = bytes + at + 20;
  c = {Be32(p), Be32(p + 4), Be32(p + 8), Be32(p + 12), Be32(p + 16), Be32(p + 20)};
  return c.isut <= c.type && c.isstd <= c.type;
}

uint64_t BlockSize(const Counts& c, int timeSize) {
  return uint64_t{c.time} * timeSize + c.time + uint64_t{c.type} * 6 + c.chars +
         uint64_t{c.leap} * (timeSize + 4) + c.isstd + c.isut;
}

// The file as glibc's __tzfile_read takes it: the 64-bit block of any
// version but 0, then at least two bytes, of which all but the last are
// the footer when the first is '\n'; the types checked. `z` points into
// `bytes`.
bool ParseZoneFile(const uint8_t* bytes, size_t size, Zone& z) {
  Counts c;
  if (size >= ZoneFileRoom || !HeaderAt(bytes, 0, size, c)) return false;
  uint64_t data = 44;
  int timeSize = 4;
  if (bytes[4] != 0) {
    uint64_t second = data + BlockSize(c, 4);
    if (!HeaderAt(bytes, second, size, c)) return false;
    data = second + 44;
    timeSize = 8;
  }
  uint64_t end = data + BlockSize(c, timeSize);
  // Without a type glibc reads one that is not there.
  if (c.type == 0 || end > size || (timeSize == 8 && size - end < 2)) return false;
  z = Zone{};
  z.fromFile = true;
  z.timeSize = timeSize;
  z.timeCount = c.time;
  z.times = bytes + data;
  z.typeOfTime = z.times + static_cast<size_t>(c.time) * timeSize;
  z.types = z.typeOfTime + c.time;
  z.typeCount = c.type;
  for (uint32_t i = 0; i < c.time; ++i)
    if (z.typeOfTime[i] >= c.type) return false;
  for (uint32_t i = 0; i < c.type; ++i)
    if (z.types[6 * i + 4] > 1 || z.types[6 * i + 5] > c.chars) return false;
  if (timeSize == 8 && bytes[end] == '\n') {
    size_t length = size - end - 2;
    std::memcpy(footer, bytes + end + 1, length);
    footer[length] = '\0';
    if (footer[0] != '\0') {
      z.hasFooter = true;
      z.rule = ParsePosix(footer);
    }
  }
  return true;
}

bool LoadFile(const char* path, Zone& z) {
  size_t size = 0;
  return ReadWhole(path, size) && ParseZoneFile(fileBytes, size, z);
}

bool Secure() { return getauxval(AT_SECURE) != 0; }

// The zone file that TZ names (`tz` without its ':'), or /etc/localtime.
bool LoadNamed(const char* tz, Zone& z) {
  static const char defaultDir[] = "/usr/share/zoneinfo";
  static char path[PATH_MAX];
  if (tz == nullptr) return LoadFile("/etc/localtime", z);
  if (*tz == '\0') return false;
  // A set-user-ID program reads no file outside the zone directory.
  if (Secure() && ((tz[0] == '/' && std::strcmp(tz, "/etc/localtime") != 0 &&
                    std::strncmp(tz, defaultDir, sizeof defaultDir - 1) != 0) ||
                   std::strstr(tz, "../") != nullptr))
    return false;
  if (tz[0] == '/') return LoadFile(tz, z);
  const char* dir = std::getenv("TZDIR");
  if (dir == nullptr || *dir == '\0') dir = defaultDir;
  size_t a = std::strlen(dir), b = std::strlen(tz);
  if (a + 1 + b >= sizeof path) return false;
  std::memcpy(path, dir, a);
  path[a] = '/';
  std::memcpy(path + a + 1, tz, b + 1);
  return LoadFile(path, z);
}

// As glibc's tzset: an empty TZ is the file "Universal"; a leading ':' is
// dropped; a file first, then the rule, and UTC for no TZ at all.
void ReadZone(const char* tz) {
  if (tz != nullptr && *tz == '\0') tz = "Universal";
  if (tz != nullptr && *tz == ':') ++tz;
  if (LoadNamed(tz, zone)) return;
  zone = Zone{};
  if (tz == nullptr || *tz == '\0' || std::strcmp(tz, "/etc/localtime") == 0) return;
  zone.rule = ParsePosix(tz);
}

const Zone& CurrentZone() {
  const char* tz = std::getenv("TZ");
  bool same =
      zoneRead && tzWasSet == (tz != nullptr) && (tz == nullptr || std::strcmp(tz, tzWas) == 0);
  if (!same) {
    zoneRead = true;
    tzWasSet = tz != nullptr;
    tzWas[0] = '\0';
    if (tz != nullptr) {
      size_t n = std::strlen(tz);
      if (n >= sizeof tzWas) n = sizeof tzWas - 1;
      std::memcpy(tzWas, tz, n);
      tzWas[n] = '\0';
    }
    ReadZone(tz != nullptr ? tzWas : nullptr);
  }
  return zone;
}

int64_t OffsetIn(const Zone& z, int64_t t) {
  if (!z.fromFile) return PosixOffsetAt(z.rule, t);
  if (z.timeCount == 0 || t < TimeAt(z, 0)) {
    // Before the first change: the first standard type, as glibc has it.
    uint32_t i = 0;
    while (i < z.typeCount && TypeIsDst(z, i)) ++i;
    return TypeOffset(z, i == z.typeCount ? 0 : i);
  }
  if (t >= TimeAt(z, z.timeCount - 1) && z.hasFooter) return PosixOffsetAt(z.rule, t);
  // The last change at or before t.
  uint32_t low = 0, high = z.timeCount;
  while (high - low > 1) {
    uint32_t mid = low + (high - low) / 2;
    if (TimeAt(z, mid) <= t)
      low = mid;
    else
      high = mid;
  }
  return TypeOffset(z, z.typeOfTime[low]);
}

}  // namespace

int64_t LocalOffsetAt(int64_t t) { return OffsetIn(CurrentZone(), t); }

bool ZoneFileOffsetAt(const uint8_t* bytes, size_t size, int64_t t, int64_t& offset) {
  Zone z;
  if (!ParseZoneFile(bytes, size, z)) return false;
  offset = OffsetIn(z, t);
  return true;
}

int64_t ZoneRuleOffsetAt(const char* rule, int64_t t) { return PosixOffsetAt(ParsePosix(rule), t); }

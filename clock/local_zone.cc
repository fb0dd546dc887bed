// The zone file format is RFC 8536 (TZif); the rule strings are POSIX's
// TZ. Where glibc's reading differs from the letter of either, glibc's is
// followed: it is what every other program on the machine shows.

#include "clock/local_zone.h"

#include <cstring>

namespace {

constexpr int64_t Day = 86400;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int64_t TimeAt(const ParsedZone& z, uint32_t i) {
  const uint8_t* p = z.times + static_cast<size_t>(i) * z.timeSize;
  if (z.timeSize == 4) return static_cast<int32_t>(Be32(p));
  return static_cast<int64_t>(static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4));
}

int64_t TypeOffset(const ParsedZone& z, uint32_t type) {
  return static_cast<int32_t>(Be32(z.types + 6 * type));
}
bool TypeIsDst(const ParsedZone& z, uint32_t type) { return z.types[6 * type + 4] != 0; }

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

bool Offset(const char*& tz, ZoneRule& z, int which) {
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

bool ParseRule(const char*& tzp, ZoneChange& r, int which) {
  const char* tz = tzp;
  tz += *tz == ',';
  if (*tz == 'J' || IsDigit(*tz)) {
    r.type = *tz == 'J' ? ZoneChange::J1 : ZoneChange::J0;
    if (r.type == ZoneChange::J1 && !IsDigit(*++tz)) return false;
    unsigned long d = 0;
    while (IsDigit(*tz)) {
      if (d <= 365) d = d * 10 + static_cast<unsigned>(*tz - '0');
      ++tz;
    }
    if (d > 365 || (r.type == ZoneChange::J1 && d == 0)) return false;
    r.d = static_cast<unsigned>(d);
  } else if (*tz == 'M') {
    r.type = ZoneChange::M;
    const char* p = tz + 1;
    if (!Number(p, r.m) || *p++ != '.' || !Number(p, r.n) || *p++ != '.' || !Number(p, r.d))
      return false;
    if (r.m < 1 || r.m > 12 || r.n < 1 || r.n > 5 || r.d > 6) return false;
    tz = p;
  } else if (*tz == '\0') {
    // No dates: those of the United States since 2007.
    r.type = ZoneChange::M;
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

}  // namespace

// As glibc's __tzset_parse_tz: what parses is kept, the rest stays as
// zeroed, which is UTC.
ZoneRule ParseZoneRule(const char* tz) {
  ZoneRule z;
  if (!Name(tz) || !Offset(tz, z, 0)) return z;
  if (*tz == '\0') {
    z.rules[1].offset = z.rules[0].offset;
    return z;
  }
  if (Name(tz)) Offset(tz, z, 1);
  if (ParseRule(tz, z.rules[0], 0)) ParseRule(tz, z.rules[1], 1);
  return z;
}

namespace {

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
int64_t ChangeIn(const ZoneChange& r, int64_t year) {
  int64_t t = 0;
  if (year > 1970)
    t = ((year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
         ((year - 1) / 400 - 1970 / 400)) *
        Day;
  switch (r.type) {
    case ZoneChange::J1:
      t += (static_cast<int64_t>(r.d) - 1) * Day;  // a refused "J" keeps day 0: the day before
      if (r.d >= 60 && IsLeap(year)) t += Day;
      break;
    case ZoneChange::J0:
      t += r.d * Day;
      break;
    case ZoneChange::M: {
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

int64_t PosixOffsetAt(const ZoneRule& z, int64_t t) {
  int64_t year = YearOf(t);
  int64_t begins = ChangeIn(z.rules[0], year), ends = ChangeIn(z.rules[1], year);
  // Summer time across the new year (the southern hemisphere).
  bool dst = begins > ends ? t < ends || t >= begins : t >= begins && t < ends;
  return z.rules[dst].offset;
}

// ------------------------------------------------------------ zone files

char footer[ZoneFileRoom];  // a zone file's, as a string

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

}  // namespace

// The file as glibc's __tzfile_read takes it: the 64-bit block of any
// version but 0, then at least two bytes, of which all but the last are
// the footer when the first is '\n'; the types checked. `z` points into
// `bytes`.
bool ParseZoneFile(const uint8_t* bytes, size_t size, ParsedZone& z) {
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
  z = ParsedZone{};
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
      z.rule = ParseZoneRule(footer);
    }
  }
  return true;
}

int64_t ZoneOffsetAt(const ParsedZone& z, int64_t t) {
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

bool ZoneFileOffsetAt(const uint8_t* bytes, size_t size, int64_t t, int64_t& offset) {
  ParsedZone z;
  if (!ParseZoneFile(bytes, size, z)) return false;
  offset = ZoneOffsetAt(z, t);
  return true;
}

int64_t ZoneRuleOffsetAt(const char* rule, int64_t t) {
  return PosixOffsetAt(ParseZoneRule(rule), t);
}

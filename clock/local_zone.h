#pragma once
// A time zone read from its bytes, as glibc reads it: a zone file (RFC
// 8536, TZif) or a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3", to
// the offset from UTC at an instant. Pure: platform/local_zone.h finds and
// loads the local zone and reads it here.
//
// It gives what glibc's localtime_r gives as tm_gmtoff, case by case (its
// choice of type before a file's first transition, its rule for the years
// behind the last one, malformed rules), with one exception: a POSIX rule
// that names a summer time but no dates takes the United States' dates of
// today, where glibc takes those of its "posixrules" file when there is one.

#include <cstddef>
#include <cstdint>

// A change between standard and summer time, as glibc keeps it.
struct ZoneChange {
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
struct ZoneRule {
  ZoneChange rules[2];
};

// A zone file's data, pointing into the file's bytes, or a TZ rule alone.
struct ParsedZone {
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
  ZoneRule rule;  // the file's footer, or the TZ string itself
};

// Zone files are a few kilobytes; one that fills this is no zone file.
constexpr size_t ZoneFileRoom = 1 << 16;

// The zone of a file holding `bytes`; false when such a file is refused
// (TZ is then read as a rule). `zone` points into `bytes`.
bool ParseZoneFile(const uint8_t* bytes, size_t size, ParsedZone& zone);
// The zone of a TZ rule `tz`; what does not parse is UTC.
ZoneRule ParseZoneRule(const char* tz);
// Seconds east of UTC in `zone` at `t` seconds since the epoch, for
// |t| < 2^62.
int64_t ZoneOffsetAt(const ParsedZone& zone, int64_t t);

// Both steps at once, for the fuzzer and the tests: the offset at `t` in
// the zone of a file holding `bytes`, false when such a file is refused;
// and in the zone of a TZ rule.
bool ZoneFileOffsetAt(const uint8_t* bytes, size_t size, int64_t t, int64_t& offset);
int64_t ZoneRuleOffsetAt(const char* rule, int64_t t);

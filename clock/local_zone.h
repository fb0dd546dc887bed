#pragma once
// The local time zone, as the C library reads it: TZ (a zone file, or a
// POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"), else /etc/localtime,
// else UTC. Our own reader, because glibc's brings stdio, scanf and the
// string-to-float conversions into the static stub, a sixth of its size.
//
// It gives what glibc's localtime_r gives as tm_gmtoff, case by case (its
// choice of type before a file's first transition, its rule for the years
// behind the last one, TZDIR, the leading ':', the empty TZ, malformed
// rules), with two exceptions: a POSIX rule that names a summer time but no
// dates takes the United States' dates of today, where glibc takes those of
// its "posixrules" file when there is one; and a name that is no regular
// file (a FIFO) is no zone file, where glibc waits on it for ever.
//
// The zone is read when it is first asked for and again whenever TZ has
// changed since, into static room: nothing is allocated.

#include <cstddef>
#include <cstdint>

// Seconds east of UTC in the local zone at `t` seconds since the epoch,
// for |t| < 2^62.
int64_t LocalOffsetAt(int64_t t);

// The same reading of bytes given here, for the fuzzer: the offset at `t`
// in the zone of a file holding `bytes`, false when such a file is
// refused (TZ is then read as a rule); and in the zone of a TZ rule.
// Neither touches the local zone.
bool ZoneFileOffsetAt(const uint8_t* bytes, size_t size, int64_t t, int64_t& offset);
int64_t ZoneRuleOffsetAt(const char* rule, int64_t t);

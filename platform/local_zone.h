#pragma once
// The local time zone, as the C library reads it: TZ (a zone file, or a
// POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"), else /etc/localtime,
// else UTC. Our own reader, because glibc's brings stdio, scanf and the
// string-to-float conversions into the static stub, a sixth of its size.
//
// It gives what glibc's localtime_r gives as tm_gmtoff, case by case (its
// choice of type before a file's first transition, its rule for the years
// behind the last one, TZDIR, the leading ':' and the empty TZ), with one
// exception: a POSIX rule that names a summer time but no dates takes the
// United States' dates of today, where glibc takes those of its
// "posixrules" file when there is one.
//
// The zone is read when it is first asked for and again whenever TZ has
// changed since, into static room: nothing is allocated.

#include <cstdint>

// Seconds east of UTC in the local zone at `t` seconds since the epoch.
int64_t LocalOffsetAt(int64_t t);

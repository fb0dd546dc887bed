#pragma once
// The local time zone, as the C library finds it: TZ (a zone file, or a
// POSIX rule), else /etc/localtime, else UTC; TZDIR, the leading ':' and
// the empty TZ as glibc takes them. Read by clock/local_zone.h, our own
// reader, because glibc's brings stdio, scanf and the string-to-float
// conversions into the static stub, a sixth of its size. Unlike glibc, a
// name that is no regular file (a FIFO) is no zone file, where glibc waits
// on it for ever.
//
// The zone is read when it is first asked for and again whenever TZ has
// changed since, into static room: nothing is allocated.

#include <cstdint>

// Reads the local zone now. The installer does at its start, so that
// nothing is read while records run.
void PlatformReadLocalZone();

// Seconds east of UTC in the local zone at `t` seconds since the epoch,
// for |t| < 2^62.
int64_t LocalOffsetAt(int64_t t);

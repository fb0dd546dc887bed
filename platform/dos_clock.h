#pragma once
// A DOS stamp as an instant of the Linux clock. DOS kept local time, so a
// stamp means the wall-clock time of the installer's zone. The installer
// and the tool both convert here, so that a stamp gives the same instant
// whichever of them writes the file.

#include <cstdint>

// Seconds since the epoch for a stamp in local time; false when a field is
// impossible. A wall-clock time that a change of the zone's offset skips or
// repeats is read with the offset in force before the change: in the hour
// that the change to summer time skips, 02:30 becomes 03:30 summer time; of
// the hour that the change back brings twice, the first is taken.
// Allocates nothing (glibc's mktime does, when TZ is unset).
bool PlatformDosStampToTime(uint16_t dosTime, uint16_t dosDate, int64_t& seconds);

// Seconds since the epoch now (UTC), for the install log's times.
int64_t PlatformNow();

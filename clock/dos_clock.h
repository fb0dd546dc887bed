#pragma once
// MS-DOS file time and date words and the Linux clock. DOS kept local time,
// so a stamp means the wall-clock time of the installer's zone. The installer
// and the tool both convert here, so that a stamp gives the same instant
// whichever of them writes the file.

#include <cstdint>

struct DosFields {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// time: hour(5) minute(6) seconds/2(5); date: year-1980(7) month(4) day(5).
DosFields DosWordsToFields(uint16_t dosTime, uint16_t dosDate);

// False for a field no clock shows: month 0 or 13, 30 February, hour 24,
// minute or second 60, a year outside 1980..2107.
bool DosFieldsArePossible(const DosFields& fields);

// Seconds since the epoch for a stamp in local time; false when a field is
// impossible. A wall-clock time that a change of the zone's offset skips or
// repeats is read with the offset in force before the change: in the hour
// that the change to summer time skips, 02:30 becomes 03:30 summer time; of
// the hour that the change back brings twice, the first is taken.
// Allocates nothing (glibc's mktime does, when TZ is unset).
bool PlatformDosStampToTime(uint16_t dosTime, uint16_t dosDate, int64_t& seconds);

#pragma once
// MS-DOS file time and date words as file records carry them, and their
// meeting points with the Linux clock (local time, as DOS kept it). The
// calendar is clock/dos_clock.h, the stamp as an instant of the local zone
// platform/dos_clock.h: both are the installer's own.

#include <cstdint>
#include <ctime>
#include <string>

#include "clock/dos_clock.h"

struct DosStamp {
  uint16_t time = 0;  // hour(5) minute(6) seconds/2(5)
  uint16_t date = 0;  // year-1980(7) month(4) day(5)
};

DosFields DosStampFields(DosStamp stamp);
// False when a field is impossible (month 13, day 31 in April, hour 24 ...);
// such a stamp cannot be given to a file.
bool DosStampIsPossible(DosStamp stamp);
// Odd seconds are rounded down, as DOS keeps seconds in steps of two.
// False when a field is out of range or the year is outside 1980..2107.
bool DosStampFromFields(const DosFields& f, DosStamp& stamp);
// Local time. False outside 1980..2107.
bool DosStampFromTime(time_t t, DosStamp& stamp);
// "1997-02-01 01:50:00"; impossible fields are shown as they are.
std::string FormatDosStamp(DosStamp stamp);
// Parses "YYYY-MM-DD HH:MM:SS"; on failure `error` says why.
bool ParseDosStamp(const std::string& text, DosStamp& stamp, std::string& error);

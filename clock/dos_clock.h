#pragma once
// MS-DOS file time and date words and their calendar, pure. Their meaning
// as an instant, in the local zone, is platform/dos_clock.h.

#include <cstdint>

struct DosFields {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// time: hour(5) minute(6) seconds/2(5); date: year-1980(7) month(4) day(5).
DosFields DosWordsToFields(uint16_t dosTime, uint16_t dosDate);

// False for a field no clock shows: month 0 or 13, 30 February, hour 24,
// minute or second 60, a year outside 1980..2107.
bool DosFieldsArePossible(const DosFields& fields);

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);
// The day that many days from 1970-01-01 falls on.
void CivilFromDays(int64_t days, int& year, int& month, int& day);

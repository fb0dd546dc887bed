/*
 * Unpacks DOS time and date words into fields, tests them against the calendar, and converts
 * between civil dates and day numbers. Unpacking validates nothing, so the range test is a
 * separate step on its result.
 */
#include "clock/dos_clock.h"

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The index needs month 1..12; DosFieldsArePossible tests the month before calling this.
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  // Years start in March here, so 29 February comes last and shifts no month's start: 1970-01-01
  // becomes year 1969, day 306, and yields 0.
  year -= month <= 2;
  int era = year / 400;
  int yearOfEra = year - era * 400;
  int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  // Rounds down, not toward zero: a shifted count of -1 gives era -1, day 146096.
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

DosFields DosWordsToFields(uint16_t dosTime, uint16_t dosDate) {
  DosFields f;
  f.year = 1980 + (dosDate >> 9);
  f.month = (dosDate >> 5) & 0x0F;
  f.day = dosDate & 0x1F;
  f.hour = dosTime >> 11;
  f.minute = (dosTime >> 5) & 0x3F;
  // A stored 31 gives 62, which DosFieldsArePossible refuses.
  f.second = (dosTime & 0x1F) * 2;
  return f;
}

bool DosFieldsArePossible(const DosFields& f) {
  return f.year >= 1980 && f.year <= 2107 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= DaysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
         f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

/*
 * Converts between DOS date and time words, calendar fields, time_t and text. Both ways of making
 * a stamp, from a time_t and from text, end in DosStampFromFields, which refuses impossible fields
 * before packing them.
 */
#include "tools/dos_stamp.h"

#include <cstdio>

#include "format/record_listing.h"

DosFields DosStampFields(DosStamp s) { return DosWordsToFields(s.time, s.date); }

bool DosStampIsPossible(DosStamp s) { return DosFieldsArePossible(DosStampFields(s)); }

// Leaves s untouched on false. 2024-03-15 13:45:31 packs to date 44 << 9 | 3 << 5 | 15 = 0x586F
// and time 13 << 11 | 45 << 5 | 15 = 0x6DAF; seconds are stored halved, so 31 comes back as 30.
bool DosStampFromFields(const DosFields& f, DosStamp& s) {
  if (!DosFieldsArePossible(f)) return false;
  s.date = static_cast<uint16_t>(((f.year - 1980) << 9) | (f.month << 5) | f.day);
  s.time = static_cast<uint16_t>((f.hour << 11) | (f.minute << 5) | (f.second / 2));
  return true;
}

// Uses local time, so the same t gives different stamps in different time zones.
bool DosStampFromTime(time_t t, DosStamp& s) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  DosFields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  // A leap second (60) has no DOS form.
  f.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return DosStampFromFields(f, s);
}

std::string FormatDosStamp(DosStamp s) {
  char out[20];
  FormatDosWords(s.time, s.date, out);
  return out;
}

bool ParseDosStamp(const std::string& text, DosStamp& s, std::string& error) {
  // Fixed shape: digits at known places, separators at the others.
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof shape - 1) {
    error = "time stamp must look like \"YYYY-MM-DD HH:MM:SS\"";
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
      error = "time stamp must look like \"YYYY-MM-DD HH:MM:SS\"";
      return false;
    }
  }
  // Needs the shape check above, as it takes every character for a digit.
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
    return v;
  };
  DosFields f;
  f.year = num(0, 4);
  f.month = num(5, 2);
  f.day = num(8, 2);
  f.hour = num(11, 2);
  f.minute = num(14, 2);
  f.second = num(17, 2);
  // Tested apart from the other fields to give a clearer message; seven bits of year reach from
  // 1980 to 2107.
  if (f.year < 1980 || f.year > 2107) {
    error = "time stamp year " + std::to_string(f.year) + " is outside 1980..2107";
    return false;
  }
  if (!DosStampFromFields(f, s)) {
    error = "time stamp \"" + text + "\" is not a possible date and time";
    return false;
  }
  return true;
}

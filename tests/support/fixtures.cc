#include "tests/support/fixtures.h"

#include <cstdint>

std::vector<uint8_t> LiteralStream(const std::string& plain) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < plain.size(); i += 8) {
    size_t n = plain.size() - i < 8 ? plain.size() - i : 8;
    out.push_back(static_cast<uint8_t>((1u << n) - 1));
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i),
               plain.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

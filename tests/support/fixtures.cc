#include "tests/support/fixtures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>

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

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find(".zdk-") != std::string::npos) found.push_back(dir + "/" + name);
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> below = Leftovers(dir + "/" + name);
      found.insert(found.end(), below.begin(), below.end());
    }
  }
  closedir(d);
  return found;
}

/*
 * Takes the home directory from the environment alone, less its trailing slashes, so "/home/me//"
 * becomes "/home/me" before it is converted.
 */
#include "platform/home.h"

#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

bool PlatformHomeDir(uint8_t* out, int cap, int& length) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  size_t n = std::strlen(home);
  while (n > 0 && home[n - 1] == '/') --n;
  if (n == 0) {
    length = 0;
    return true;
  }
  return OsNameToCp437(home, n, out, cap, length);
}

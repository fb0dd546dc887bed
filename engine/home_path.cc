/*
 * Replaces a leading "~" by the home directory in the caller's buffer, which is changed only once
 * the result is known to fit.
 */
#include "engine/home_path.h"

#include <cstring>

#include "platform/home.h"

HomeExpansion ExpandHomePath(uint8_t* path, int& length, int cap) {
  if (length == 0 || path[0] != '~' || (length > 1 && path[1] != '/')) return HomeExpansion::None;
  uint8_t home[255];
  int homeLength = 0;
  if (!PlatformHomeDir(home, cap < 255 ? cap : 255, homeLength)) return HomeExpansion::NoHome;
  int restLength = length - 1;
  if (homeLength + restLength > cap) return HomeExpansion::TooLong;
  // Overlapping, and before home covers the old start: "~/a" under "/home/u" becomes 9 characters.
  std::memmove(path + homeLength, path + 1, static_cast<size_t>(restLength));
  std::memcpy(path, home, static_cast<size_t>(homeLength));
  length = homeLength + restLength;
  if (length == 0) path[length++] = '/';  // "~" where home is "/"
  return HomeExpansion::Expanded;
}

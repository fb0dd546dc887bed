// The local zone found and loaded as glibc's tzset finds it; its bytes
// are read by clock/local_zone.h.

#include <errno.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "clock/local_zone.h"
#include "platform/local_zone.h"

namespace {

ParsedZone zone;
bool zoneRead = false;
bool tzWasSet = false;
char tzWas[PATH_MAX + 1];

uint8_t fileBytes[ZoneFileRoom];

// Up to ZoneFileRoom bytes of the file into fileBytes. A regular file
// only, opened without waiting: a FIFO or a terminal under the name would
// hold the installer at its start for ever.
bool ReadWhole(const char* path, size_t& size) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  size = 0;
  for (;;) {
    ssize_t n = read(fd, fileBytes + size, sizeof fileBytes - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
    if (size == sizeof fileBytes) break;
  }
  close(fd);
  return true;
}

bool LoadFile(const char* path, ParsedZone& z) {
  size_t size = 0;
  return ReadWhole(path, size) && ParseZoneFile(fileBytes, size, z);
}

bool Secure() { return getauxval(AT_SECURE) != 0; }

// The zone file that TZ names (`tz` without its ':'), or /etc/localtime.
bool LoadNamed(const char* tz, ParsedZone& z) {
  static const char defaultDir[] = "/usr/share/zoneinfo";
  static char path[PATH_MAX];
  if (tz == nullptr) return LoadFile("/etc/localtime", z);
  if (*tz == '\0') return false;
  // A set-user-ID program reads no file outside the zone directory.
  if (Secure() && ((tz[0] == '/' && std::strcmp(tz, "/etc/localtime") != 0 &&
                    std::strncmp(tz, defaultDir, sizeof defaultDir - 1) != 0) ||
                   std::strstr(tz, "../") != nullptr))
    return false;
  if (tz[0] == '/') return LoadFile(tz, z);
  const char* dir = std::getenv("TZDIR");
  if (dir == nullptr || *dir == '\0') dir = defaultDir;
  size_t a = std::strlen(dir), b = std::strlen(tz);
  if (a + 1 + b >= sizeof path) return false;
  std::memcpy(path, dir, a);
  path[a] = '/';
  std::memcpy(path + a + 1, tz, b + 1);
  return LoadFile(path, z);
}

// As glibc's tzset: an empty TZ is the file "Universal"; a leading ':' is
// dropped; a file first, then the rule, and UTC for no TZ at all.
void ReadZone(const char* tz) {
  if (tz != nullptr && *tz == '\0') tz = "Universal";
  if (tz != nullptr && *tz == ':') ++tz;
  if (LoadNamed(tz, zone)) return;
  zone = ParsedZone{};
  if (tz == nullptr || *tz == '\0' || std::strcmp(tz, "/etc/localtime") == 0) return;
  zone.rule = ParseZoneRule(tz);
}

const ParsedZone& CurrentZone() {
  const char* tz = std::getenv("TZ");
  bool same =
      zoneRead && tzWasSet == (tz != nullptr) && (tz == nullptr || std::strcmp(tz, tzWas) == 0);
  if (!same) {
    zoneRead = true;
    tzWasSet = tz != nullptr;
    tzWas[0] = '\0';
    if (tz != nullptr) {
      size_t n = std::strlen(tz);
      if (n >= sizeof tzWas) n = sizeof tzWas - 1;
      std::memcpy(tzWas, tz, n);
      tzWas[n] = '\0';
    }
    ReadZone(tz != nullptr ? tzWas : nullptr);
  }
  return zone;
}

}  // namespace

void PlatformReadLocalZone() { CurrentZone(); }

int64_t LocalOffsetAt(int64_t t) { return ZoneOffsetAt(CurrentZone(), t); }

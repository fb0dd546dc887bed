// The DOS stamp against the local zone, through the zone's offset at an
// instant only (platform/local_zone.h).

#include "platform/dos_clock.h"

#include <time.h>

#include "clock/dos_clock.h"
#include "platform/local_zone.h"

bool PlatformDosStampToTime(uint16_t dosTime, uint16_t dosDate, int64_t& seconds) {
  DosFields f = DosWordsToFields(dosTime, dosDate);
  if (!DosFieldsArePossible(f)) return false;
  int64_t wall =
      DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
  // The offsets a day either side (the instant lies within 14 hours of
  // `wall`) are the ones before and after any change near it.
  int64_t before = LocalOffsetAt(wall - 86400);
  int64_t after = LocalOffsetAt(wall + 86400);
  seconds = wall - before;
  if (before == after || LocalOffsetAt(seconds) == before) return true;
  // Not a time of the old offset: a time of the new one, or one the change
  // skipped, which keeps the old offset and so shows an hour on.
  if (LocalOffsetAt(wall - after) == after) seconds = wall - after;
  return true;
}

int64_t PlatformNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

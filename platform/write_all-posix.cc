/*
 * Repeats write or pwrite until the whole buffer is out, advancing by what each call took; a
 * negative offset selects the descriptor's own position.
 */
#include "platform/write_all.h"

#include <errno.h>
#include <unistd.h>

bool WriteAll(int fd, const void* data, size_t count, int64_t offset) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    ssize_t n = offset < 0 ? write(fd, p + done, count - done)
                           : pwrite(fd, p + done, count - done,
                                    static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so the reason is supplied here.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The installer's own table of the system's error texts against the C
// library's strerror (the tests run in the C locale, as the installer does).
#include <errno.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/error_text-posix.h"
#include "platform/error_text.h"

namespace {

TEST(ErrorText, EveryNumberAsStrerror) {
  for (int error = -200; error <= 300; ++error)
    ASSERT_EQ(std::string(PlatformErrorText(error)), std::string(std::strerror(error))) << error;
  for (int error : {INT_MIN, INT_MIN + 1, INT_MAX, 4096, -4096})
    ASSERT_EQ(std::string(PlatformErrorText(error)), std::string(std::strerror(error))) << error;
}

TEST(ErrorText, UnknownNumbersAsStrerrorR) {
  for (int error : {-1, 41, 58, 134, INT_MIN}) {
    EXPECT_EQ(KnownErrorText(error), nullptr) << error;
    char want[64], got[64];
    // GNU strerror_r: the text into the buffer, cut as snprintf cuts.
    for (size_t cap : {sizeof want, size_t{10}, size_t{1}}) {
      std::memset(want, 'z', sizeof want);
      std::memset(got, 'z', sizeof got);
      const char* text = strerror_r(error, want, cap);
      ASSERT_EQ(text, want);
      UnknownErrorText(error, got, cap);
      ASSERT_EQ(std::string(got, sizeof got), std::string(want, sizeof want))
          << error << " " << cap;
    }
  }
  EXPECT_STREQ(KnownErrorText(ENOSPC), "No space left on device");
}

TEST(ErrorText, LastFailure) {
  errno = 0;
  EXPECT_EQ(PlatformLastFailure(), nullptr);
  errno = EACCES;
  EXPECT_STREQ(PlatformLastFailure(), "Permission denied");
}

}  // namespace

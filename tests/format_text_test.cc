// FormatText against the C library's snprintf: the same bytes and the same
// length for every conversion it takes, at every buffer size.
#include "text/format_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Flags that C ignores for a conversion (+ with %u, 0 with %s or with a
// precision) are part of what is compared.
#pragma GCC diagnostic ignored "-Wformat"

namespace {

// Both formatters on the same arguments, into buffers of every size from 0
// to past the whole text: the returned length, the bytes written and that
// nothing past the buffer is touched.
#define EXPECT_AS_SNPRINTF(...)                                                      \
  do {                                                                               \
    char want[256], got[256];                                                        \
    int wantLength = std::snprintf(want, sizeof want, __VA_ARGS__);                  \
    int gotLength = FormatText(got, sizeof got, __VA_ARGS__);                        \
    ASSERT_EQ(gotLength, wantLength) << #__VA_ARGS__;                                \
    ASSERT_EQ(std::string(got), std::string(want)) << #__VA_ARGS__;                  \
    for (size_t cap = 0; cap <= static_cast<size_t>(wantLength) + 1; ++cap) {        \
      char a[256], b[256];                                                           \
      std::memset(a, 'z', sizeof a);                                                 \
      std::memset(b, 'z', sizeof b);                                                 \
      ASSERT_EQ(FormatText(b, cap, __VA_ARGS__), std::snprintf(a, cap, __VA_ARGS__)) \
          << #__VA_ARGS__ << " cap " << cap;                                         \
      ASSERT_EQ(std::string(b, sizeof b), std::string(a, sizeof a))                  \
          << #__VA_ARGS__ << " cap " << cap;                                         \
    }                                                                                \
  } while (0)

TEST(FormatText, SignedIntegersAsSnprintf) {
  for (long long v : {0LL, 1LL, -1LL, 7LL, -42LL, 1000LL, 65535LL, INT_MAX + 0LL, INT_MIN + 0LL}) {
    int i = static_cast<int>(v);
    EXPECT_AS_SNPRINTF("%d", i);
    EXPECT_AS_SNPRINTF("[%i]", i);
    EXPECT_AS_SNPRINTF("%5d|%-5d|%05d|%+d|% d|%+05d|% 05d|%-+6d", i, i, i, i, i, i, i, i);
    EXPECT_AS_SNPRINTF("%.0d|%.3d|%6.3d|%-6.3d|%06.3d|%+.0d|% .0d", i, i, i, i, i, i, i);
    EXPECT_AS_SNPRINTF("%hhd|%hd|%ld|%zd|%jd|%td", i, i, static_cast<long>(i),
                       static_cast<ssize_t>(i), static_cast<intmax_t>(i),
                       static_cast<ptrdiff_t>(i));
  }
  for (long long v : {0LL, -1LL, LLONG_MAX, LLONG_MIN, 1234567890123LL, -9000000000LL}) {
    EXPECT_AS_SNPRINTF("%lld|%8lld|%-21lld|%021lld|%+lld|%.15lld", v, v, v, v, v, v);
    EXPECT_AS_SNPRINTF("%ld", static_cast<long>(v));
  }
}

TEST(FormatText, UnsignedIntegersAsSnprintf) {
  for (unsigned v : {0U, 1U, 8U, 15U, 255U, 256U, 0x7FFFU, 65536U, UINT_MAX}) {
    EXPECT_AS_SNPRINTF("%u|%o|%x|%X", v, v, v, v);
    EXPECT_AS_SNPRINTF("%02X|%08X|%04o|%6u|%-6u|%06x", v, v, v, v, v, v);
    EXPECT_AS_SNPRINTF("%#o|%#x|%#X|%#8x|%#-8x|%#08x|%#.0o|%#.0x|%#5o", v, v, v, v, v, v, v, v, v);
    EXPECT_AS_SNPRINTF("%.0u|%.0x|%.5o|%8.5X|%+u|% u", v, v, v, v, v, v);
    EXPECT_AS_SNPRINTF("%hhu|%hu|%hhx|%hX|%lu|%zu|%ju|%tx", v, v, v, v,
                       static_cast<unsigned long>(v), static_cast<size_t>(v),
                       static_cast<uintmax_t>(v), static_cast<ptrdiff_t>(v));
  }
  for (unsigned long long v : {0ULL, 1ULL, ULLONG_MAX, 1ULL << 63, 123456789012345ULL}) {
    EXPECT_AS_SNPRINTF("%llu|%llx|%llX|%llo|%5llu|%6llu|%#llx|%-22llu|", v, v, v, v, v, v, v, v);
  }
}

TEST(FormatText, CharactersAndStringsAsSnprintf) {
  for (int c : {int{'a'}, int{' '}, int{'%'}, 0x7F, 0xE9, 0}) {
    EXPECT_AS_SNPRINTF("%c|%3c|%-3c|%03c", c, c, c, c);
  }
  // Out of the compiler's sight, which warns of a null %s.
  static const char* volatile hidden = nullptr;
  const char* null = hidden;
  for (const char* s : {"", "a", "abc", "installer.bin", "a string longer than its widths"}) {
    EXPECT_AS_SNPRINTF("%s|%8s|%-17s|%41s|%-34s|%05s", s, s, s, s, s, s);
    EXPECT_AS_SNPRINTF("%.0s|%.3s|%5.1s|%-5.2s|%.*s|%.*s", s, s, s, s, 2, s, -1, s);
  }
  EXPECT_AS_SNPRINTF("%s|%.6s|%.5s|%8s|%-8.3s", null, null, null, null, null);
  // %.*s stops at the precision without reading further.
  char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_AS_SNPRINTF("%.*s|%.2s", 3, unterminated, unterminated);
}

TEST(FormatText, WidthsFromArgumentsAndPlainText) {
  EXPECT_AS_SNPRINTF("%*d|%-*d|%*d|%*s|%*.*d", 5, 42, 5, 42, -5, 42, 3, "ab", 7, 4, 9);
  EXPECT_AS_SNPRINTF("%%|100%%|%5%|no conversions at all");
  EXPECT_AS_SNPRINTF("\x1b[%d;%dH\x1b[K", 24, 81);
  EXPECT_AS_SNPRINTF("%04d-%02d-%02d %02d:%02d:%02d", 1980, 1, 1, 0, 0, 0);
  EXPECT_AS_SNPRINTF("%s%.*s%s (%s --help lists the options)", "unknown option \"", 3, "--xyz",
                     "\"", "./setup");
  EXPECT_AS_SNPRINTF("%s", "");
}

TEST(FormatText, LongTextsCountPastTheBuffer) {
  std::string big(1000, 'q');
  char out[16];
  EXPECT_EQ(FormatText(out, sizeof out, "%s|%2000d", big.c_str(), 1), 1000 + 1 + 2000);
  EXPECT_EQ(std::string(out), std::string(15, 'q'));
  EXPECT_EQ(FormatText(nullptr, 0, "%d", 12345), 5);
}

// A conversion it does not take ends the text there, NUL included.
TEST(FormatText, StopsAtAConversionItDoesNotTake) {
  char out[32];
  EXPECT_EQ(FormatText(out, sizeof out, "a%db%fc", 1, 2.0), 3);
  EXPECT_EQ(std::string(out), "a1b");
  EXPECT_EQ(FormatText(out, sizeof out, "x%ls", L"wide"), 1);
  EXPECT_EQ(std::string(out), "x");
  EXPECT_EQ(FormatText(out, sizeof out, "end%"), 3);
  EXPECT_EQ(std::string(out), "end");
}

}  // namespace

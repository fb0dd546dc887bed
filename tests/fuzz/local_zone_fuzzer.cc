// The local zone's reader on any zone file or TZ rule: no crash, no read
// outside the bytes (read in place, at their exact size); the same offsets
// from the bytes as from a file of them named by TZ; every file that is
// well-formed by the letter of RFC 8536 read; from a file, only offsets of
// its own types, but behind its last change with a footer, where they lie
// within 26 hours, as a rule's always do; and what glibc's localtime_r
// gives as tm_gmtoff, for every rule and every file (refused alike, or
// read alike) but those few that glibc itself has no one answer for (see
// CheckFile, GlibcReadsItsMonths, GlibcKeepsTheFile). At a grid of instants
// from 1900 to 2200, around every change of a file and around every change
// that glibc shows in a few years of the rule or footer.
//
// Input: a zone file when it starts with "TZif", else a TZ value up to the
// first NUL, its '/' made '_' so that it can only name files of the zone
// directory, which the fuzzer keeps empty (so no "posixrules" either).

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "clock/local_zone.h"
#include "platform/local_zone.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

constexpr int64_t Year1900 = -2208988800;
constexpr int64_t Year2200 = 7258118400;
constexpr int64_t Hours26 = 26 * 3600;
// Beyond this glibc's day count of a rule's year overflows an int.
constexpr int64_t GlibcLimit = int64_t{1} << 47;
// LocalOffsetAt's own limit.
constexpr int64_t OurLimit = int64_t{1} << 62;

std::string scratch;
std::string zonePath;

void Setup() {
  char pattern[] = "/tmp/zendrak-zone-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  scratch = pattern;
  std::filesystem::create_directories(scratch + "/zoneinfo");
  zonePath = scratch + "/zone";
  setenv("TZDIR", (scratch + "/zoneinfo").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

// TZ for our reader and, with `glibc`, for glibc's; a value that names no
// file in between, so that neither keeps what it read for a file of the
// same name.
void SetTz(const char* tz, bool glibc) {
  setenv("TZ", "UTC0", 1);
  tzset();
  LocalOffsetAt(0);
  setenv("TZ", tz, 1);
  if (glibc) tzset();
}

bool GlibcOffset(int64_t t, int64_t& offset) {
  if (t < -GlibcLimit || t > GlibcLimit) return false;
  time_t at = static_cast<time_t>(t);
  struct tm fields;
  if (!localtime_r(&at, &fields)) return false;
  offset = fields.tm_gmtoff;
  return true;
}

[[noreturn]] void Fail(const char* what, int64_t t, int64_t ours, int64_t theirs) {
  std::fprintf(stderr, "%s at %lld: %lld, not %lld\n", what, static_cast<long long>(t),
               static_cast<long long>(ours), static_cast<long long>(theirs));
  std::abort();
}

void AddGrid(std::vector<int64_t>& at) {
  for (int64_t t = Year1900; t < Year2200; t += 97 * 86400 + 3607) at.push_back(t);
}

// The instants where glibc's offset changes between `from` and `to`, to
// the second, with the second before and after each.
void AddGlibcChanges(int64_t from, int64_t to, std::vector<int64_t>& at) {
  const int64_t step = 7 * 86400 + 3607;
  int64_t before;
  if (!GlibcOffset(from, before)) return;
  for (int64_t t = from; t < to; t += step) {
    int64_t next;
    if (!GlibcOffset(t + step, next)) return;
    if (next == before) continue;
    int64_t low = t, high = t + step;
    while (high - low > 1) {
      int64_t mid = low + (high - low) / 2, o;
      if (!GlibcOffset(mid, o)) return;
      (o == before ? low : high) = mid;
    }
    at.insert(at.end(), {high - 1, high, high + 1});
    before = next;
  }
}

void AddYearsFrom(int64_t t, std::vector<int64_t>& at) {
  if (t < -GlibcLimit || t > GlibcLimit - 4 * 366 * 86400) return;
  AddGlibcChanges(t, t + 3 * 366 * 86400, at);
}

// False when glibc may read a rule's month where what it gives is whatever
// lies there: a date "M" that does not begin with a month 1 to 99 (as %hu
// reads it, for plain digits). Behind its table of months, up to month
// 2153, x86-64 glibc reads values that put the change after the year, as
// ours does; before it (month 0) whatever its build put there.
bool GlibcReadsItsMonths(const std::string& rule) {
  for (size_t i = 0; i < rule.size(); ++i) {
    if (rule[i] != 'M' || (i > 0 && std::isalpha(static_cast<unsigned char>(rule[i - 1]))))
      continue;
    uint64_t month = 0;
    size_t k = i + 1;
    while (k < rule.size() && k < i + 19 && std::isdigit(static_cast<unsigned char>(rule[k])))
      month = month * 10 + static_cast<uint64_t>(rule[k++] - '0');
    if (k == i + 1 || std::isdigit(static_cast<unsigned char>(rule[k])) || month % 65536 < 1 ||
        month % 65536 > 99)
      return false;
  }
  return true;
}

// A footer that glibc reads the same way at every instant: one that names
// a summer time gives its dates, else glibc looks for "posixrules" and,
// finding none, drops the zone file it was reading for the footer alone.
// Either no summer time (a name and an offset only) or a ',' and a date.
bool GlibcKeepsTheFile(const std::string& footer) {
  for (size_t i = 0; i + 1 < footer.size(); ++i)
    if (footer[i] == ',') return true;
  size_t i = 0;
  auto is = [&](auto test) {
    return i < footer.size() && test(static_cast<unsigned char>(footer[i]));
  };
  if (is([](int c) { return c == '<'; })) {
    while (is([](int c) { return c != '>'; })) ++i;
    ++i;
  } else {
    while (is(isalpha)) ++i;
  }
  while (is([](int c) { return isdigit(c) || c == '+' || c == '-' || c == ':'; })) ++i;
  return i == footer.size();
}

// --------------------------------------------- zone files, read on our own

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A zone file's parts where glibc looks for them, and whether it is
// well-formed by the letter of RFC 8536.
struct ZoneFile {
  bool complete = false;  // the block read is all there
  bool wellFormed = false;
  bool inOrder = true;  // of its times
  std::vector<int64_t> times;
  std::vector<int64_t> offsets;  // of its types
  std::string footer;            // as glibc takes it
};

struct Header {
  uint8_t version;
  uint64_t isut, isstd, leap, time, type, chars;
  uint64_t Block(int width) const {
    return time * width + time + type * 6 + chars + leap * (width + 4) + isstd + isut;
  }
  bool WellFormed() const {
    return (version == 0 || (version >= '2' && version <= '4')) && type > 0 && chars > 0 &&
           (isut == 0 || isut == type) && (isstd == 0 || isstd == type);
  }
};

bool HeaderAt(const uint8_t* p, size_t n, uint64_t at, Header& h) {
  if (at > n || n - at < 44 || std::memcmp(p + at, "TZif", 4) != 0) return false;
  const uint8_t* q = p + at + 20;
  h = {p[at + 4], Be32(q), Be32(q + 4), Be32(q + 8), Be32(q + 12), Be32(q + 16), Be32(q + 20)};
  return true;
}

void ReadZoneFile(const uint8_t* p, size_t n, ZoneFile& z) {
  Header h;
  if (!HeaderAt(p, n, 0, h)) return;
  bool wellFormed = h.WellFormed();
  uint64_t at = 44;
  int width = 4;
  if (p[4] != 0) {
    at += h.Block(4);
    if (!HeaderAt(p, n, at, h)) return;
    wellFormed = wellFormed && h.WellFormed() && h.version == p[4];
    at += 44;
    width = 8;
  }
  if (n - at < h.Block(width)) return;
  z.complete = true;
  const uint8_t* d = p + at;
  for (uint64_t i = 0; i < h.time; ++i) {
    const uint8_t* q = d + i * width;
    int64_t t = width == 4
                    ? static_cast<int32_t>(Be32(q))
                    : static_cast<int64_t>(static_cast<uint64_t>(Be32(q)) << 32 | Be32(q + 4));
    if (!z.times.empty() && t < z.times.back()) z.inOrder = false;
    if (!z.times.empty() && t <= z.times.back()) wellFormed = false;
    z.times.push_back(t);
  }
  const uint8_t* typeOfTime = d + h.time * width;
  for (uint64_t i = 0; i < h.time; ++i)
    if (typeOfTime[i] >= h.type) wellFormed = false;
  const uint8_t* types = typeOfTime + h.time;
  for (uint64_t i = 0; i < h.type; ++i) {
    int32_t offset = static_cast<int32_t>(Be32(types + 6 * i));
    if (offset < -89999 || offset > 93599 || types[6 * i + 4] > 1 || types[6 * i + 5] >= h.chars)
      wellFormed = false;
    z.offsets.push_back(offset);
  }
  at += h.Block(width);
  if (width == 4) {
    z.wellFormed = wellFormed && at == n;
    return;
  }
  // glibc: all behind the '\n' but the file's last byte, up to a NUL.
  if (n - at >= 2 && p[at] == '\n')
    z.footer.assign(reinterpret_cast<const char*>(p + at + 1),
                    strnlen(reinterpret_cast<const char*>(p + at + 1), n - at - 2));
  // RFC 8536: "\n" TZ string "\n", and nothing behind it.
  if (n - at < 2 || p[at] != '\n' || p[n - 1] != '\n' || z.footer.size() != n - at - 2) return;
  for (char c : z.footer)
    if (c == '\n' || static_cast<unsigned char>(c) >= 0x80) return;
  z.wellFormed = wellFormed;
}

bool IsTypeOffset(const ZoneFile& z, int64_t offset) {
  for (int64_t o : z.offsets)
    if (o == offset) return true;
  return false;
}

void CheckFile(const uint8_t* data, size_t size) {
  ZoneFile z;
  ReadZoneFile(data, size, z);
  std::vector<int64_t> at;
  AddGrid(at);
  for (size_t i = 0; i < z.times.size() && i < 300; ++i)
    for (int64_t d : {-1, 0, 1})
      if (z.times[i] > -OurLimit && z.times[i] < OurLimit) at.push_back(z.times[i] + d);

  int fd = open(zonePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  // glibc's reading has no answer for a block without types (it takes a
  // type that is not there), nor one answer for times out of order (it
  // searches them from a guess); nor for footers that fail the tests
  // above, nor files longer than ours can be. A file that ends inside its
  // block is refused by both, but glibc first asks for the memory that its
  // counts make, which the fuzzer takes for a fault.
  bool comparable = size < (1 << 16) && z.complete && z.inOrder && !z.offsets.empty() &&
                    GlibcReadsItsMonths(z.footer) && GlibcKeepsTheFile(z.footer);
  SetTz(zonePath.c_str(), comparable);
  if (comparable) {
    AddYearsFrom(z.times.empty() ? 0 : z.times.back(), at);
    AddYearsFrom(946684800, at);  // 2000
  }

  // An exact copy, so that a read past the end is a read past the buffer.
  std::vector<uint8_t> bytes(data, data + size);
  int64_t first = 0;
  bool read = ZoneFileOffsetAt(bytes.data(), bytes.size(), 0, first);
  if (z.wellFormed && size < (1 << 16) && !read) Fail("a well-formed file refused", 0, 0, 0);
  for (int64_t t : at) {
    int64_t ours = 0;
    if (ZoneFileOffsetAt(bytes.data(), bytes.size(), t, ours) != read)
      Fail("read only at some instants", t, 0, 0);
    if (!read) ours = 0;  // a path is no rule: UTC
    int64_t local = LocalOffsetAt(t);
    if (local != ours) Fail("the file through TZ differs from its bytes", t, local, ours);
    if (read) {
      // Without a change at all a type rules, footer or not, as in glibc
      // (RFC 8536 would take the footer).
      bool byType = z.times.empty() || t < z.times.front() || t < z.times.back();
      if ((byType || z.footer.empty()) && !IsTypeOffset(z, ours))
        Fail("an offset of no type", t, ours, 0);
      if (!byType && !z.footer.empty() && (ours < -Hours26 || ours > Hours26))
        Fail("a footer's offset", t, ours, 0);
    }
    int64_t theirs;
    if (comparable && GlibcOffset(t, theirs) && ours != theirs)
      Fail("glibc differs", t, ours, theirs);
  }
}

void CheckRule(const uint8_t* data, size_t size) {
  std::string rule(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  for (char& c : rule)
    if (c == '/') c = '_';
  bool comparable = GlibcReadsItsMonths(rule);
  SetTz(rule.c_str(), comparable);
  std::vector<int64_t> at;
  AddGrid(at);
  for (int64_t year : {1970, 2000, 2024, 2106})
    if (comparable)
      AddGlibcChanges((year - 1970) * 31556952, (year - 1970) * 31556952 + 2 * 366 * 86400, at);
  // As tzset reads TZ: without a leading ':'; empty, it names a file.
  const char* asRule = rule.c_str() + (rule[0] == ':');
  for (int64_t t : at) {
    int64_t ours = ZoneRuleOffsetAt(asRule, t);
    if (ours < -Hours26 || ours > Hours26) Fail("a rule's offset", t, ours, 0);
    int64_t local = LocalOffsetAt(t);
    if (local != ours) Fail("the rule through TZ differs from the rule", t, local, ours);
    int64_t theirs;
    if (comparable && GlibcOffset(t, theirs) && ours != theirs)
      Fail("glibc differs", t, ours, theirs);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size >= 4 && std::memcmp(data, "TZif", 4) == 0)
    CheckFile(data, size);
  else
    CheckRule(data, size);
  return 0;
}

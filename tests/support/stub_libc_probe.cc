// The stub's own definitions of the C library's names (platform/
// stub_libc-posix.cc), linked statically as in the stub and, as the stub,
// without the C++ library, asked from the command line; stub_libc_test
// compares the answers with glibc's. Writes with write(2) alone: the rest
// of glibc's stdio would bring its own stderr, which the link refuses
// beside ours.
//
//   stub_libc_probe strerror N...       each text, a line each
//   stub_libc_probe strerror_r CAP N... strerror_r's text into CAP bytes, a line each
//   stub_libc_probe stderr              fprintf, fputs and fwrite to stderr, and to another stream
//   stub_libc_probe assert              __assert_fail("1 == 2", "probe.cc", 42, "int main()")
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "text/format_text.h"

extern "C" char* __strerror_r(int error, char* buffer, size_t cap);
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((noreturn));
extern "C" int _IO_fputs(const char* text, FILE* stream);

namespace {

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = FormatTextV(line, sizeof line - 1, format, args);
  va_end(args);
  size_t length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof line - 1 ? n : sizeof line - 2;
  line[length++] = '\n';
  if (write(1, line, length) != static_cast<ssize_t>(length)) std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "strerror") == 0) {
    for (int i = 2; i < argc; ++i) Line("%s", std::strerror(std::atoi(argv[i])));
  } else if (std::strcmp(command, "strerror_r") == 0 && argc > 2) {
    size_t cap = std::strtoul(argv[2], nullptr, 10);
    for (int i = 3; i < argc; ++i) {
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      const char* text = __strerror_r(std::atoi(argv[i]), buffer, cap);
      if (text == buffer)
        Line("buffer:%.*s", static_cast<int>(strnlen(buffer, sizeof buffer)), buffer);
      else
        Line("table:%s", text);
    }
  } else if (std::strcmp(command, "stderr") == 0) {
    int n = fprintf(stderr, "%s %d|%5u|%-4s|%02X\n", "printed", -12, 7u, "ab", 0xE);
    int m = _IO_fputs("put\n", stderr);
    size_t k = fwrite("written\n", 2, 4, stderr);
    Line("%d %d %zu", n, m, k);
    FILE* other = reinterpret_cast<FILE*>(&argc);
    errno = 0;
    n = fprintf(other, "x");
    int first = errno;
    m = _IO_fputs("x", other);
    k = fwrite("x", 1, 1, other);
    Line("%d %d %d %zu %d", n, first == EBADF, m, k, errno == EBADF);
  } else if (std::strcmp(command, "assert") == 0) {
    __assert_fail("1 == 2", "probe.cc", 42, "int main()");
  } else {
    return 2;
  }
  return 0;
}

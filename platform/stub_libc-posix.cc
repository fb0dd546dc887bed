// The static stub's own definitions of a few of the C library's names.
// Linked into the static stub alone (never into the tool, the tests or a
// sanitizer build, where they would stand in for the shared C library's),
// they keep glibc's heavy parts out of it: in a static glibc program its
// start-up, its malloc and its dynamic loader reach gettext, stdio, printf
// and, through the C locale's character tables, the character set
// conversions and the dynamic loading of their modules: 316 KB of a stub
// of 754 KB. What the stub runs stays exactly what it was: each definition
// gives what glibc's gives in the C locale, the one the stub never leaves
// (it calls no setlocale), or stands where the stub never goes.
//
// Were one of glibc's own definitions linked after all, the link fails on
// a name defined twice ("multiple definition of `__gconv_find_transform'"):
// the stub's code has called something that brings them back (printf and
// the rest of stdio, strerror's relatives, setlocale, iconv, the wide
// characters). Its texts go through text/format_text.h instead.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/error_text-posix.h"
#include "platform/error_text.h"
#include "platform/write_all.h"
#include "text/format_text.h"

namespace {

// glibc's status codes of its conversion steps (its internal gconv.h).
constexpr int GconvOk = 0, GconvNoConversion = 1, GconvIllegalInput = 6;

// The stream that stands for stderr: nothing reads it; fprintf, fputs and
// fwrite below know it by its address.
struct ErrorStream {
  int fd = 2;
} errorStream;

bool IsErrorStream(FILE* stream) { return static_cast<void*>(stream) == &errorStream; }

}  // namespace

// Declared by no public header (or, for __assert_fail, not under NDEBUG).
extern "C" {
char* __strerror_r(int error, char* buffer, size_t cap);
void __assert_fail(const char* assertion, const char* file, unsigned int line,
                   const char* function) noexcept __attribute__((noreturn));
int _IO_fputs(const char* text, FILE* stream);
void _IO_enable_locks();
extern __thread void* __libc_resp;
int __gconv_find_transform(const char* toset, const char* fromset, void** handle, size_t* nsteps,
                           int flags);
int __gconv_close_transform(void* steps, size_t nsteps);
int __gconv_transliterate(void* step, void* stepData, const unsigned char* inStart,
                          const unsigned char** in, const unsigned char* inEnd,
                          unsigned char** outStart, size_t* irreversible);
}

extern "C" {

// strerror's texts from the installer's own table (platform/error_text),
// and GNU strerror_r's, which glibc's dynamic loader formats its errors
// with: glibc's look theirs up through gettext.
// strerror, strerror_r and fwrite name their parameters as glibc's headers do.
char* strerror(int errnum) noexcept { return const_cast<char*>(PlatformErrorText(errnum)); }

char* __strerror_r(int error, char* buffer, size_t cap) {
  const char* text = KnownErrorText(error);
  if (text != nullptr) return const_cast<char*>(text);
  UnknownErrorText(error, buffer, cap);
  return buffer;
}

char* strerror_r(int errnum, char* buf, size_t buflen) noexcept {
  return __strerror_r(errnum, buf, buflen);
}

// What glibc's assert prints, then abort(). Its own formats the message
// with gettext and asprintf; glibc's start-up refers to it.
void __assert_fail(const char* assertion, const char* file, unsigned int line,
                   const char* function) noexcept {
  const char* program = program_invocation_short_name;
  static char message[4096];
  int n = FormatText(message, sizeof message, "%s%s%s:%u: %s%sAssertion `%s' failed.\n", program,
                     *program ? ": " : "", file, line, function ? function : "",
                     function ? ": " : "", assertion);
  if (n > 0 && static_cast<size_t>(n) < sizeof message) {
    WriteAll(2, message, static_cast<size_t>(n));
  } else {
    // Too long for the buffer: the same bytes, in pieces.
    const char* pieces[] = {program, *program ? ": " : "", file, ":"};
    for (const char* piece : pieces) WriteAll(2, piece, std::strlen(piece));
    char number[16];
    WriteAll(2, number, static_cast<size_t>(FormatText(number, sizeof number, "%u: ", line)));
    const char* rest[] = {function ? function : "", function ? ": " : "", "Assertion `", assertion,
                          "' failed.\n"};
    for (const char* piece : rest) WriteAll(2, piece, std::strlen(piece));
  }
  std::abort();
}

// stderr for glibc's malloc, whose statistics (malloc_stats, malloc_info,
// which the stub never calls) print with these: glibc's stdio would bring
// its streams, printf and, through them, the wide and locale machinery.
// They write to the standard error, unbuffered as glibc's stderr is (a
// formatted text is cut at 4 KB); any other stream is a bad descriptor.
FILE* stderr = reinterpret_cast<FILE*>(&errorStream);

int fprintf(FILE* stream, const char* format, ...) {
  if (!IsErrorStream(stream)) {
    errno = EBADF;
    return -1;
  }
  static char text[4096];
  va_list args;
  va_start(args, format);
  int n = FormatTextV(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return n;
  size_t written = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  return WriteAll(errorStream.fd, text, written) ? n : -1;
}

size_t fwrite(const void* ptr, size_t size, size_t n, FILE* s) {
  if (!IsErrorStream(s)) {
    errno = EBADF;
    return 0;
  }
  size_t bytes;
  if (size == 0 || n == 0 || __builtin_mul_overflow(size, n, &bytes)) return 0;
  return WriteAll(errorStream.fd, ptr, bytes) ? n : 0;
}

int _IO_fputs(const char* text, FILE* stream) {
  if (!IsErrorStream(stream)) {
    errno = EBADF;
    return EOF;
  }
  return WriteAll(errorStream.fd, text, std::strlen(text)) ? 1 : EOF;
}

// Where the C locale's character tables lead to glibc's character set
// conversions: loading one for another locale's character set, which only
// a setlocale, a newlocale or an iconv_open asks for. In the stub nothing
// refers to the functions that call these (glibc's __wcsmbs_load_conv and
// its neighbours, linked only for the tables beside them). Should they run
// all the same, they answer as glibc without its conversion modules does:
// there is none; the C locale's own (ASCII) conversions, built in, stay.
int __gconv_find_transform(const char* /*toset*/, const char* /*fromset*/, void** /*handle*/,
                           size_t* /*nsteps*/, int /*flags*/) {
  return GconvNoConversion;
}
int __gconv_close_transform(void* /*steps*/, size_t /*nsteps*/) { return GconvOk; }
// Transliteration (iconv's //TRANSLIT): none, as for a character without a
// rule.
int __gconv_transliterate(void* /*step*/, void* /*stepData*/, const unsigned char* /*inStart*/,
                          const unsigned char** /*in*/, const unsigned char* /*inEnd*/,
                          unsigned char** /*outStart*/, size_t* /*irreversible*/) {
  return GconvIllegalInput;
}
// pthread_create's call that makes glibc's streams take their locks once a
// second thread runs. The stub has none of glibc's streams (its stderr is
// the one above, which nothing buffers), and its writer thread touches no
// stream: nothing to lock.
void _IO_enable_locks() {}
// The resolver's state of each thread, which pthread_create sets for the new
// one; glibc's definition brings the resolver and, through it, stdio. The
// stub resolves no names.
__thread void* __libc_resp = nullptr;

// The locks glibc takes around loading a conversion (its libc-lock.h).
int __gconv_lock = 0;
pthread_rwlock_t __libc_setlocale_lock = PTHREAD_RWLOCK_INITIALIZER;

}  // extern "C"

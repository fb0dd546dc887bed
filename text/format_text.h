#pragma once
// snprintf for the conversions the installer's texts use, without the C
// library's printf: in a static glibc stub that alone brings its wide and
// locale machinery. The same bytes as the C library's snprintf in the C
// locale, for
//   %d %i %u %o %x %X %c %s %%
//   flags - 0 + space #, a width and a precision (digits or *),
//   lengths hh h l ll z j t.
// Nothing else: no floating point, no %p, no %n, no wide characters. A
// conversion outside these ends the text where it stands.

#include <cstdarg>
#include <cstddef>

// As snprintf: at most cap - 1 bytes and a NUL (none when cap is 0);
// returns the length of the whole text, which may exceed what was written.
int FormatText(char* out, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatTextV(char* out, size_t cap, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/*
 * A printf-style formatter for integers, characters and strings that writes into a caller's buffer
 * and allocates nothing. FormatTextV walks the format once, copying plain runs and parsing each
 * conversion into a Conversion, then fetches the argument and hands it to Integer or Padded. All
 * output passes through Sink, which drops what does not fit but goes on counting, so the result is
 * the length of the full text. A conversion it does not handle, such as a floating-point one, ends
 * the text at that point.
 */
#include "text/format_text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Where the text goes: what fits in the caller's buffer, and the length of
// all of it.
struct Sink {
  char* out;
  size_t cap;
  size_t length = 0;

  void Bytes(const char* bytes, size_t count) {
    // One byte stays reserved for the terminator, which FormatTextV writes at the end. With a cap
    // of 0 the test fails at once, so out is not touched.
    if (length + 1 < cap) {
      size_t room = cap - 1 - length;
      std::memcpy(out + length, bytes, count < room ? count : room);
    }
    length += count;
  }
  void Repeat(char c, int count) {
    for (; count > 0; --count) Bytes(&c, 1);
  }
};

struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  // -1 has to differ from 0: "%.0d" prints nothing for the value 0, "%d" prints "0".
  int precision = -1;  // none
};

// Serves %c and %s. The '0' flag is not looked at, so the padding is spaces.
void Padded(Sink& sink, const Conversion& conv, const char* bytes, size_t count) {
  int pad = conv.width > static_cast<int>(count) ? conv.width - static_cast<int>(count) : 0;
  if (!conv.left) sink.Repeat(' ', pad);
  sink.Bytes(bytes, count);
  if (conv.left) sink.Repeat(' ', pad);
}

// Takes sign and magnitude apart so that one digit loop serves signed and unsigned kinds. The
// order is spaces, prefix, zeros, digits: "%+06d" with 42 has length 3 and pad 3, the pad turns
// into zeros, and "+00042" comes out.
void Integer(Sink& sink, const Conversion& conv, unsigned long long magnitude, bool negative,
             char kind) {
  unsigned base = kind == 'o' ? 8 : kind == 'x' || kind == 'X' ? 16 : 10;
  const char* digitSet = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  int count = 0;
  bool zeroValue = magnitude == 0;
  if (!(zeroValue && conv.precision == 0)) {
    do {
      // Filled from the end, as the lowest digit comes first. A 64-bit value needs at most 22
      // digits, in octal, so 24 are enough.
      digits[sizeof digits - 1 - count++] = digitSet[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  int zeros = conv.precision > count ? conv.precision - count : 0;
  // '#' with 'o': the first digit is a 0.
  if (kind == 'o' && conv.alternate && zeros == 0 &&
      (count == 0 || digits[sizeof digits - count] != '0'))
    zeros = 1;
  char prefix[2];
  int prefixLength = 0;
  if (kind == 'd' || kind == 'i') {
    if (negative)
      prefix[prefixLength++] = '-';
    else if (conv.plus)
      prefix[prefixLength++] = '+';
    else if (conv.space)
      prefix[prefixLength++] = ' ';
  } else if ((kind == 'x' || kind == 'X') && conv.alternate && !zeroValue) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = kind;
  }
  int length = prefixLength + zeros + count;
  int pad = conv.width > length ? conv.width - length : 0;
  // Zero padding gives way to '-' and to a precision: "%08.3d" with 5 is five spaces and "005".
  if (conv.zero && !conv.left && conv.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!conv.left) sink.Repeat(' ', pad);
  sink.Bytes(prefix, prefixLength);
  sink.Repeat('0', zeros);
  sink.Bytes(digits + sizeof digits - count, count);
  if (conv.left) sink.Repeat(' ', pad);
}

// A number of the format (a width or a precision); stops at a value past
// what an int holds.
int Digits(const char*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits past the limit are still consumed, only not added, so that p ends on the character
    // behind the number. With a 32-bit int, ten nines read as 999999999. No digits at all give 0,
    // which is why "%.d" means precision 0.
    if (value <= (INT_MAX - 9) / 10) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

using SignedSize = std::make_signed_t<size_t>;
using UnsignedDiff = std::make_unsigned_t<ptrdiff_t>;

}  // namespace

// Returns the untruncated length, so a result of cap or more tells the caller that the text was
// cut; -1 stands for a length no int can hold. The call uses up args.
int FormatTextV(char* out, size_t cap, const char* format, va_list args) {
  Sink sink{out, cap};
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      const char* plain = p;
      while (*p != '\0' && *p != '%') ++p;
      sink.Bytes(plain, static_cast<size_t>(p - plain));
      continue;
    }
    ++p;
    Conversion conv;
    // Flags come in any order and may repeat. A leading '0' is taken here, so in "%05d" the width
    // parsed below is 5.
    for (;; ++p) {
      if (*p == '-')
        conv.left = true;
      else if (*p == '0')
        conv.zero = true;
      else if (*p == '+')
        conv.plus = true;
      else if (*p == ' ')
        conv.space = true;
      else if (*p == '#')
        conv.alternate = true;
      else
        break;
    }
    if (*p == '*') {
      ++p;
      int width = va_arg(args, int);
      if (width < 0) {
        conv.left = true;
        // A negative width means '-' plus its absolute value; INT_MIN has no positive counterpart
        // in an int, so it becomes INT_MAX.
        width = width == INT_MIN ? INT_MAX : -width;
      }
      conv.width = width;
    } else {
      conv.width = Digits(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int precision = va_arg(args, int);
        conv.precision = precision < 0 ? -1 : precision;
      } else {
        conv.precision = Digits(p);
      }
    }
    // The length: h, H for hh, l, L for ll, z, j, t; ' ' for none.
    char size = ' ';
    if (*p == 'h' || *p == 'l') {
      size = *p++;
      if (*p == size) size = static_cast<char>(size == 'h' ? 'H' : 'L'), ++p;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      size = *p++;
    }
    // If the format ends inside a conversion, this reads the terminator and steps past it. The
    // default case then points p at an empty string, which keeps the loop from reading beyond the
    // format.
    char kind = *p++;
    switch (kind) {
      case 'd':
      case 'i': {
        long long value;
        switch (size) {
          case 'H':
            // Types narrower than int arrive promoted to int, so they are fetched as int and
            // narrowed afterwards: "%hhd" with 300 prints 44.
            value = static_cast<signed char>(va_arg(args, int));
            break;
          case 'h':
            value = static_cast<short>(va_arg(args, int));
            break;
          case 'l':
            value = va_arg(args, long);
            break;
          case 'L':
            value = va_arg(args, long long);
            break;
          case 'z':
            value = va_arg(args, SignedSize);
            break;
          case 'j':
            value = va_arg(args, intmax_t);
            break;
          case 't':
            value = va_arg(args, ptrdiff_t);
            break;
          default:
            value = va_arg(args, int);
            break;
        }
        // Negating in unsigned arithmetic also works for the smallest long long, whose absolute
        // value does not fit the signed type.
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        Integer(sink, conv, magnitude, value < 0, kind);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long value;
        switch (size) {
          case 'H':
            value = static_cast<unsigned char>(va_arg(args, unsigned));
            break;
          case 'h':
            value = static_cast<unsigned short>(va_arg(args, unsigned));
            break;
          case 'l':
            value = va_arg(args, unsigned long);
            break;
          case 'L':
            value = va_arg(args, unsigned long long);
            break;
          case 'z':
            value = va_arg(args, size_t);
            break;
          case 'j':
            value = va_arg(args, uintmax_t);
            break;
          case 't':
            value = va_arg(args, UnsignedDiff);
            break;
          default:
            value = va_arg(args, unsigned);
            break;
        }
        Integer(sink, conv, value, false, kind);
        break;
      }
      case 'c': {
        if (size != ' ') {  // wide: not ours
          // The argument has not been fetched, so a later conversion would take the wrong one;
          // dropping the rest of the format avoids that.
          p = "";
          break;
        }
        char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
        Padded(sink, conv, &c, 1);
        break;
      }
      case 's': {
        if (size != ' ') {
          p = "";
          break;
        }
        const char* text = va_arg(args, const char*);
        size_t length;
        if (text == nullptr) {
          // As glibc: "(null)" where it fits the precision, else nothing.
          text = conv.precision < 0 || conv.precision >= 6 ? "(null)" : "";
          length = std::strlen(text);
        } else if (conv.precision >= 0) {
          // The search stops at the precision, so text needs no terminator when it has at least
          // that many bytes.
          const void* end = std::memchr(text, '\0', static_cast<size_t>(conv.precision));
          length = end ? static_cast<size_t>(static_cast<const char*>(end) - text)
                       : static_cast<size_t>(conv.precision);
        } else {
          length = std::strlen(text);
        }
        Padded(sink, conv, text, length);
        break;
      }
      case '%':
        sink.Bytes("%", 1);
        break;
      default:
        // Not one of ours: the text ends here.
        p = "";
        break;
    }
  }
  // Ends the text after its last byte, or in the buffer's last byte when it was cut: "installed"
  // with a cap of 8 leaves "install" and returns 9.
  if (cap > 0) out[sink.length < cap ? sink.length : cap - 1] = '\0';
  return sink.length > INT_MAX ? -1 : static_cast<int>(sink.length);
}

int FormatText(char* out, size_t cap, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out, cap, format, args);
  va_end(args);
  return n;
}

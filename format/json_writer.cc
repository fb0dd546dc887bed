/*
 * Writes a JSON document piece by piece into the caller's buffer and hands the bytes to the sink
 * whenever the buffer is full. Separate runs ahead of a value, key or opening bracket and works
 * out the comma, line break or blank from the depth, the bit for that depth and whether a key was
 * just written. JsonStart comes first, the calls then follow the document's nesting, and
 * JsonFinish comes last, since without it the tail would stay in the buffer.
 */
#include "format/json_writer.h"

#include <cstring>

#include "text/cp437.h"
#include "text/format_text.h"

namespace {

void Drain(JsonWriter& w) {
  if (w.length > 0) w.sink(w.context, w.buffer, w.length);
  w.length = 0;
}

// Drains before storing, not after, so a buffer that has just become full waits for the next byte
// or for JsonFinish.
void Put(JsonWriter& w, char c) {
  if (w.length == w.capacity) Drain(w);
  w.buffer[w.length++] = c;
}

void Put(JsonWriter& w, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) Put(w, text[i]);
}

void NewLine(JsonWriter& w, int depth) {
  Put(w, '\n');
  for (int i = 0; i < depth; ++i) Put(w, "  ", 2);
}

// What comes in front of a value or a member: the comma, the line break.
void Separate(JsonWriter& w) {
  // The key has already set the bit and written any comma, so its value adds nothing in front.
  if (w.afterKey) {
    w.afterKey = false;
    return;
  }
  if (w.depth == 0) return;
  uint32_t bit = 1u << w.depth;
  bool first = !(w.filled & bit);
  w.filled |= bit;
  if (!first) Put(w, ',');
  // With lineDepth 2, a second member at depth 1 gets a comma, a line end and two blanks; at depth
  // 3 it gets a comma and one blank.
  if (w.depth <= w.lineDepth)
    NewLine(w, w.depth);
  else if (!first)
    Put(w, ' ');
}

// Separate must run before the depth grows, as the bracket is an element of the parent. The new
// level's bit is cleared because an earlier sibling may have left it set; depth has to stay below
// 32 for the shift.
void Open(JsonWriter& w, char c) {
  Separate(w);
  Put(w, c);
  ++w.depth;
  w.filled &= ~(1u << w.depth);
}

void Close(JsonWriter& w, char c) {
  bool any = w.filled & (1u << w.depth);
  --w.depth;
  // An empty container closes on the spot, as {} or []; otherwise the bracket stands at the
  // parent's indentation.
  if (any && w.depth < w.lineDepth) NewLine(w, w.depth);
  Put(w, c);
}

void PutEscape(JsonWriter& w, unsigned c) {
  static const char Hex[] = "0123456789ABCDEF";
  char escape[6] = {'\\', 'u', Hex[c >> 12 & 15], Hex[c >> 8 & 15], Hex[c >> 4 & 15], Hex[c & 15]};
  Put(w, escape, sizeof escape);
}

// One byte below 0x80, escaped where JSON needs it.
void PutAscii(JsonWriter& w, uint8_t c) {
  switch (c) {
    case '"':
      Put(w, "\\\"", 2);
      return;
    case '\\':
      Put(w, "\\\\", 2);
      return;
    case '\n':
      Put(w, "\\n", 2);
      return;
    case '\t':
      Put(w, "\\t", 2);
      return;
    case '\r':
      Put(w, "\\r", 2);
      return;
    case '\b':
      Put(w, "\\b", 2);
      return;
    case '\f':
      Put(w, "\\f", 2);
      return;
    default:
      break;
  }
  if (c < 0x20) {
    PutEscape(w, c);
    return;
  }
  Put(w, static_cast<char>(c));
}

void PutDigits(JsonWriter& w, uint64_t value) {
  char digits[24];
  int n = FormatText(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  Put(w, digits, static_cast<size_t>(n));
}

}  // namespace

void JsonStart(JsonWriter& w, char* buffer, size_t capacity,
               void (*sink)(void* context, const char* data, size_t count), void* context) {
  w = JsonWriter{};
  w.buffer = buffer;
  w.capacity = capacity;
  w.sink = sink;
  w.context = context;
}

void JsonFinish(JsonWriter& w) {
  Put(w, '\n');
  Drain(w);
}

void JsonBeginObject(JsonWriter& w) { Open(w, '{'); }
void JsonEndObject(JsonWriter& w) { Close(w, '}'); }
void JsonBeginArray(JsonWriter& w) { Open(w, '['); }
void JsonEndArray(JsonWriter& w) { Close(w, ']'); }

void JsonKey(JsonWriter& w, const char* key) {
  Separate(w);
  Put(w, '"');
  Put(w, key, std::strlen(key));
  Put(w, "\": ", 3);
  w.afterKey = true;
}

void JsonString(JsonWriter& w, const char* utf8, size_t length) {
  Separate(w);
  Put(w, '"');
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
  for (size_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      PutAscii(w, p[i++]);
      continue;
    }
    char32_t c;
    int n = DecodeUtf8(p + i, length - i, c);
    if (n <= 0) {
      Put(w, "\xEF\xBF\xBD", 3);  // U+FFFD for a byte that is no UTF-8
      ++i;
      continue;
    }
    if (c == 0x2028 || c == 0x2029)
      PutEscape(w, static_cast<unsigned>(c));
    else
      Put(w, utf8 + i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
  }
  Put(w, '"');
}

void JsonString(JsonWriter& w, const char* utf8) { JsonString(w, utf8, std::strlen(utf8)); }

void JsonCp437Name(JsonWriter& w, const uint8_t* name, int length) {
  Separate(w);
  Put(w, '"');
  for (int i = 0; i < length; ++i) {
    if (name[i] < 0x80) {
      PutAscii(w, name[i]);
      continue;
    }
    char piece[4];
    Put(w, piece, static_cast<size_t>(EncodeUtf8(Cp437Glyphs[name[i]], piece)));
  }
  Put(w, '"');
}

void JsonUnsigned(JsonWriter& w, uint64_t value) {
  Separate(w);
  PutDigits(w, value);
}

void JsonSigned(JsonWriter& w, int64_t value) {
  Separate(w);
  // Negating in unsigned arithmetic avoids signed overflow: -5 becomes 2^64-5, its complement is
  // 4, and adding 1 gives 5.
  if (value < 0) Put(w, '-');
  // The magnitude, also of the most negative value.
  PutDigits(w, value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value));
}

void JsonBool(JsonWriter& w, bool value) {
  Separate(w);
  if (value)
    Put(w, "true", 4);
  else
    Put(w, "false", 5);
}

void JsonNull(JsonWriter& w) {
  Separate(w);
  Put(w, "null", 4);
}

#pragma once
// One JSON document written as it goes, for scripts that read what an
// installer or the tool says (the installer's --plan --json, the tool's list
// and check --json): pure, through the caller's buffer and its sink,
// nothing allocated, no state of its own. Every string is escaped as RFC
// 8259 asks: '"', '\\' and the control codes U+0000..U+001F as escapes
// (\b \f \n \r \t, else \u00XX), U+2028 and U+2029 too, so that the text
// may also stand in JavaScript; bytes that are not UTF-8 cannot stand in a
// JSON string and become U+FFFD, one per byte. Names the engine holds in
// code page 437 are given as the OS spells them (JsonCp437Name), so a
// script can open the file by the string it reads.
//
// Members and elements of the outer `lineDepth` levels stand on lines of
// their own, indented by two blanks a level; deeper ones on one line.

#include <cstddef>
#include <cstdint>

struct JsonWriter {
  char* buffer = nullptr;
  size_t capacity = 0;  // at least 64
  size_t length = 0;
  // Takes what is gathered whenever the buffer fills, and at the end.
  void (*sink)(void* context, const char* data, size_t count) = nullptr;
  void* context = nullptr;
  int depth = 0;
  // Bit n: the container at depth n has a member or element already.
  uint32_t filled = 0;
  bool afterKey = false;
  // The levels laid out on lines (2 unless the caller sets more after
  // JsonStart; at most 31).
  int lineDepth = 2;
};

void JsonStart(JsonWriter& w, char* buffer, size_t capacity,
               void (*sink)(void* context, const char* data, size_t count), void* context);
// The document's last line end, and everything gathered to the sink.
void JsonFinish(JsonWriter& w);

void JsonBeginObject(JsonWriter& w);
void JsonEndObject(JsonWriter& w);
void JsonBeginArray(JsonWriter& w);
void JsonEndArray(JsonWriter& w);
// A member's name (plain ASCII, written as it is); its value follows.
void JsonKey(JsonWriter& w, const char* key);

void JsonString(JsonWriter& w, const char* utf8, size_t length);
void JsonString(JsonWriter& w, const char* utf8);
// A CP437 name: ASCII as it is, the upper half as its Unicode character.
void JsonCp437Name(JsonWriter& w, const uint8_t* name, int length);
void JsonUnsigned(JsonWriter& w, uint64_t value);
void JsonSigned(JsonWriter& w, int64_t value);
void JsonBool(JsonWriter& w, bool value);
void JsonNull(JsonWriter& w);

/*
 * Builds a JSON document in one string as the calls come in. open_ holds one flag per open object
 * or array, and BeforeValue uses it to place commas and line breaks ahead of each key or array
 * element. Calls must be balanced, and in an object each value needs a Key before it; neither is
 * checked here.
 */
#include "tools/json_writer.h"

#include <cstdio>

#include "text/cp437.h"

std::string JsonQuoted(const std::string& utf8) {
  std::string out = "\"";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    char32_t c = 0;
    int length = DecodeUtf8(p + i, n - i, c);
    if (length <= 0) {
      // Not UTF-8 (or cut short at the end): one replacement per byte.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    char escaped[8];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x2028 || c == 0x2029) {
          // Four hex digits suffice, as the codes that get here are at most 0x2029; with the
          // terminator that is seven bytes.
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
          out += escaped;
        } else {
          // The bytes of the valid sequence are copied as they stand, not encoded again.
          out.append(utf8, i, static_cast<size_t>(length));
        }
    }
    i += static_cast<size_t>(length);
  }
  return out + "\"";
}

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(2 * open_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  // Key has already placed the comma and the line break, so its value follows on the same line.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_ += ',';
  open_.back() = true;
  NewLine();
}

// Needs an open object or array. The level is popped before the line break, so the bracket lines
// up with its opener's line; an empty one stays "{}" or "[]".
void JsonWriter::Close(char bracket) {
  bool any = open_.back();
  open_.pop_back();
  if (any) NewLine();
  out_ += bracket;
  if (open_.empty()) out_ += '\n';
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  open_.push_back(false);
}

void JsonWriter::EndObject() { Close('}'); }

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  open_.push_back(false);
}

void JsonWriter::EndArray() { Close(']'); }

// In a fresh outermost object, Key("a"), Int(1) and EndObject give "{", then "a": 1 indented by
// two blanks, then "}" on its own line.
void JsonWriter::Key(const char* name) {
  BeforeValue();
  out_ += JsonQuoted(name);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::Scalar(const std::string& text) {
  BeforeValue();
  out_ += text;
  if (open_.empty()) out_ += '\n';
}

void JsonWriter::String(const std::string& utf8) { Scalar(JsonQuoted(utf8)); }
void JsonWriter::Int(int64_t value) { Scalar(std::to_string(value)); }
void JsonWriter::UInt(uint64_t value) { Scalar(std::to_string(value)); }
void JsonWriter::Bool(bool value) { Scalar(value ? "true" : "false"); }
void JsonWriter::Null() { Scalar("null"); }

#pragma once
// A strict reader of JSON documents (RFC 8259) for the tests of the tool's
// --json output: whatever it takes is JSON, and valid UTF-8.

#include <cstdint>
#include <string>
#include <vector>

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text;  // a string's value; a number as written
  std::vector<JsonValue> items;
  // An object's members in document order: keys[i] names values[i].
  std::vector<std::string> keys;
  std::vector<JsonValue> values;

  bool Is(Type t) const { return type == t; }
  bool Has(const std::string& key) const;
  // A member or an item; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const;
  int64_t Int() const;  // a number without fraction or exponent
};

// The whole of `text` as one value. False with `error` (the byte offset
// and what is wrong) for anything else: trailing commas, a leading zero,
// raw control codes or invalid UTF-8 in a string, a lone surrogate, a key
// given twice, bytes after the value.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

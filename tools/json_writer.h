#pragma once
// A JSON document written as it goes (RFC 8259), laid out two blanks a
// level. Every string comes out as valid UTF-8 whatever bytes it is given.

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next value of the object being written.
  void Key(const char* name);

  // UTF-8; a byte that is not part of a valid sequence becomes U+FFFD.
  void String(const std::string& utf8);
  void Int(int64_t value);
  void UInt(uint64_t value);
  void Bool(bool value);
  void Null();

  // The document so far; whole, with a line end, once the outermost value
  // is closed.
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void Scalar(const std::string& text);
  void Close(char bracket);
  void NewLine();

  std::string out_;
  std::vector<bool> open_;  // per open object or array: whether it has a value yet
  bool afterKey_ = false;
};

// `utf8` as the JSON string literal JsonWriter::String writes, quotes
// included: '"', '\' and the control codes escaped (\n, \t ... or \u00XX),
// U+2028 and U+2029 too, so that the text may also stand in JavaScript.
std::string JsonQuoted(const std::string& utf8);

/*
 * Parses JSON text by recursive descent into a tree of JsonValue and answers lookups in it.
 * ParseJson sets up one Reader, whose position, depth and first error its methods share; Value
 * skips blanks and limits the depth, and ValueHere chooses the form by the first byte, calling
 * Value again for items and members. A failure returns false straight up through the callers, so
 * the tree may be left half filled. Lookups that find nothing give one shared null value, so they
 * can be chained without checks.
 */
#include "tests/support/json_value.h"

#include <cstdlib>

#include "text/cp437.h"

namespace {

struct Reader {
  const std::string& s;
  size_t i = 0;
  std::string error;
  int depth = 0;

  // Only the first error is kept, with the position it was met at. The result is false in every
  // case, so a caller can return it directly.
  bool Fail(const std::string& what) {
    if (error.empty()) error = "at byte " + std::to_string(i) + ": " + what;
    return false;
  }

  void Blank() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }

  bool Literal(const char* word) {
    std::string w = word;
    if (s.compare(i, w.size(), w) != 0) return Fail("expected " + w);
    i += w.size();
    return true;
  }

  // Leaves `i` behind the four digits. For 00e9, `v` goes 0, 0, 0xE, 0xE9.
  bool Hex4(uint32_t& v) {
    if (i + 4 > s.size()) return Fail("\\u needs four hex digits");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("\\u needs four hex digits");
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  }

  // Expects `i` on the opening quote and appends to `out`, which the callers pass in empty.
  bool String(std::string& out) {
    ++i;  // the quote
    for (;;) {
      if (i >= s.size()) return Fail("the string does not end");
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return Fail("a control code stands raw in a string");
      if (c == '\\') {
        if (++i >= s.size()) return Fail("the string does not end");
        char e = s[i++];
        // The two strings run in parallel: the letter at index k stands for the byte at index k,
        // so n, at 5, gives a line feed.
        const char* simple = "\"\\/bfnrt";
        const char* meant = "\"\\/\b\f\n\r\t";
        bool found = false;
        for (int k = 0; simple[k]; ++k)
          if (e == simple[k]) out += meant[k], found = true;
        if (found) continue;
        if (e != 'u') return Fail(std::string("unknown escape \\") + e);
        uint32_t v = 0;
        if (!Hex4(v)) return false;
        // A low half is valid only behind a high one, where the branch below consumes it.
        if (v >= 0xDC00 && v <= 0xDFFF) return Fail("a lone low surrogate");
        if (v >= 0xD800 && v <= 0xDBFF) {
          uint32_t low = 0;
          if (s.compare(i, 2, "\\u") != 0) return Fail("a lone high surrogate");
          i += 2;
          if (!Hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone high surrogate");
          // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        }
        char piece[4];
        out.append(piece, static_cast<size_t>(EncodeUtf8(v, piece)));
        continue;
      }
      char32_t ch;
      int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i, ch);
      if (n <= 0) return Fail("invalid UTF-8");
      // The checked sequence is copied as it stands, so `out` stays valid UTF-8.
      out.append(s, i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    }
  }

  bool Digits() {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start || Fail("expected a digit");
  }

  // Checks the form only and keeps the text as written, so no precision is lost. 0.5 and -0 pass;
  // 01, 1. and a lone minus fail.
  bool Number(std::string& out) {
    size_t start = i;
    if (s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
      ++i;
      if (i < s.size() && s[i] >= '0' && s[i] <= '9') return Fail("a leading zero");
    } else if (!Digits()) {
      return false;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (!Digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!Digits()) return false;
    }
    out = s.substr(start, i - start);
    return true;
  }

  bool Value(JsonValue& v) {
    Blank();
    if (i >= s.size()) return Fail("expected a value");
    // Bounds the recursion, and with it the stack: 64 nested values pass, the 65th fails.
    if (++depth > 64) return Fail("nested too deep");
    bool ok = ValueHere(v);
    --depth;
    return ok;
  }

  bool ValueHere(JsonValue& v) {
    char c = s[i];
    switch (c) {
      case 'n':
        v.type = JsonValue::Type::Null;
        return Literal("null");
      case 't':
        v.type = JsonValue::Type::Bool, v.boolean = true;
        return Literal("true");
      case 'f':
        v.type = JsonValue::Type::Bool;
        return Literal("false");
      case '"':
        v.type = JsonValue::Type::String;
        return String(v.text);
      case '[':
        v.type = JsonValue::Type::Array;
        ++i;
        Blank();
        if (i < s.size() && s[i] == ']') return ++i, true;
        for (;;) {
          // The item is added first and filled in place. Parsing it changes only its own subtree,
          // so the reference to it stays valid. After a comma the loop demands another value,
          // which is how [1,] fails.
          v.items.emplace_back();
          if (!Value(v.items.back())) return false;
          Blank();
          if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
          }
          if (i < s.size() && s[i] == ']') return ++i, true;
          return Fail("expected , or ]");
        }
      case '{':
        v.type = JsonValue::Type::Object;
        ++i;
        Blank();
        if (i < s.size() && s[i] == '}') return ++i, true;
        for (;;) {
          Blank();
          if (i >= s.size() || s[i] != '"') return Fail("expected a key");
          std::string key;
          if (!String(key)) return false;
          if (v.Has(key)) return Fail("the key \"" + key + "\" is given twice");
          Blank();
          if (i >= s.size() || s[i] != ':') return Fail("expected :");
          ++i;
          // Key and value are added together, so that keys[i] goes on naming values[i].
          v.keys.push_back(key);
          v.values.emplace_back();
          if (!Value(v.values.back())) return false;
          Blank();
          if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
          }
          if (i < s.size() && s[i] == '}') return ++i, true;
          return Fail("expected , or }");
        }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          v.type = JsonValue::Type::Number;
          return Number(v.text);
        }
        return Fail(std::string("unexpected ") + c);
    }
  }
};

const JsonValue& NullValue() {
  static const JsonValue null;
  return null;
}

}  // namespace

bool JsonValue::Has(const std::string& key) const {
  for (const std::string& k : keys)
    if (k == key) return true;
  return false;
}

// A value that is no object has no keys, so it gives the null value too.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return values[i];
  return NullValue();
}

const JsonValue& JsonValue::operator[](size_t index) const {
  return index < items.size() ? items[index] : NullValue();
}

// INT64_MIN stands for "not an integer": another type, a fraction or an exponent, so 1e3 gives it
// as well. Integers out of range are clamped by strtoll to the nearest limit.
int64_t JsonValue::Int() const {
  if (type != Type::Number || text.find_first_of(".eE") != std::string::npos) return INT64_MIN;
  return std::strtoll(text.c_str(), nullptr, 10);
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
  Reader r{text, 0, "", 0};
  value = JsonValue{};
  bool ok = r.Value(value);
  if (ok) {
    // Blanks may follow the value; anything else is an error.
    r.Blank();
    if (r.i != text.size()) ok = r.Fail("bytes after the value");
  }
  error = r.error;
  return ok;
}

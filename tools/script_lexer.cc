/*
 * Splits a script line into tokens, decodes quoted strings into bytes and reads numbers. The work
 * on strings has two stages: LineLexer finds where a string ends and keeps its escapes as written,
 * and DecodeScriptString resolves them later, when the caller knows how the string is used.
 * Positions are kept twice, as a byte index for access and as a character column for messages, and
 * the two must advance together.
 */
#include "tools/script_lexer.h"

#include <cstdint>
#include <cstdio>

#include "text/cp437.h"

namespace {

std::string CodePoint(char32_t c) {
  char out[16];
  std::snprintf(out, sizeof out, "U+%04X", static_cast<unsigned>(c));
  return out;
}

// Serves decimal numbers too: ParseScriptNumber refuses digits that are too large for its base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class LineLexer {
 public:
  LineLexer(const std::string& line) : line_(line) {}

  // Splits the line into tokens; false on an error.
  bool Tokenize(std::vector<ScriptToken>& tokens, LineError& error) {
    // `i` counts bytes and `col` characters: an é moves them by 2 and 1.
    size_t i = 0;
    int col = 1;
    while (i < line_.size()) {
      char c = line_[i];
      if (c == ' ' || c == '\t') {
        ++i;
        ++col;
        continue;
      }
      // Tested where a token may start. ReadWord does not stop at a '#', so a#b is one word.
      if (c == '#') break;
      ScriptToken t;
      t.column = col;
      if (c == '"') {
        t.type = TokenType::String;
        if (!ReadString(i, col, t.text, error)) return false;
      } else {
        if (!ReadWord(i, col, t, error)) return false;
      }
      tokens.push_back(t);
      // Points just behind the token, without trailing blanks, and stays 1 on a line that has
      // none.
      endColumn_ = col;
      // A comment may follow a closing quote directly.
      if (i < line_.size() && line_[i] != ' ' && line_[i] != '\t' && line_[i] != '#') {
        error = {col, "expected a blank before \"" + Piece(i) + "\""};
        return false;
      }
    }
    return true;
  }

  int EndColumn() const { return endColumn_; }

 private:
  // One character at i, for messages.
  std::string Piece(size_t i) const {
    char32_t c;
    int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(line_.data()) + i, line_.size() - i, c);
    // Falls back to a single byte if no character can be decoded, so that the message always has
    // something to show.
    return line_.substr(i, n > 0 ? static_cast<size_t>(n) : 1);
  }

  // Steps over one character (any UTF-8 length); false for bytes that are
  // not UTF-8.
  bool Step(size_t& i, int& col, LineError& error) const {
    char32_t c;
    int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(line_.data()) + i, line_.size() - i, c);
    if (n <= 0) {
      error = {col, "not valid UTF-8"};
      return false;
    }
    i += static_cast<size_t>(n);
    ++col;
    return true;
  }

  bool ReadString(size_t& i, int& col, std::string& out, LineError& error) const {
    int openColumn = col;
    ++i;
    ++col;
    size_t start = i;
    while (i < line_.size()) {
      char c = line_[i];
      if (c == '"') {
        out = line_.substr(start, i - start);
        ++i;
        ++col;
        return true;
      }
      // Stepping over the backslash keeps an escaped quote from closing the string; the character
      // after it is taken by Step below. In \\" the second backslash is used up this way and the
      // quote does close.
      if (c == '\\' && i + 1 < line_.size()) {
        ++i;
        ++col;
      }
      if (!Step(i, col, error)) return false;
    }
    // Reported at the opening quote, as the end of the line would not show which string was left
    // open.
    error = {openColumn, "missing closing quote"};
    return false;
  }

  // Reads a word, which turns into an option at its first '='. A quoted value is kept undecoded,
  // with the column of its opening quote, just as DecodeScriptString expects them.
  bool ReadWord(size_t& i, int& col, ScriptToken& t, LineError& error) const {
    size_t start = i;
    while (i < line_.size()) {
      char c = line_[i];
      if (c == ' ' || c == '\t') break;
      if (c == '"') {
        error = {col, "unexpected '\"'"};
        return false;
      }
      if (c == '=') {
        t.type = TokenType::Option;
        t.text = line_.substr(start, i - start);
        ++i;
        ++col;
        t.valueColumn = col;
        if (i < line_.size() && line_[i] == '"') {
          t.valueIsString = true;
          return ReadString(i, col, t.value, error);
        }
        size_t valueStart = i;
        while (i < line_.size() && line_[i] != ' ' && line_[i] != '\t') {
          if (line_[i] == '"' || line_[i] == '=') {
            error = {col, std::string("unexpected '") + line_[i] + "'"};
            return false;
          }
          if (!Step(i, col, error)) return false;
        }
        t.value = line_.substr(valueStart, i - valueStart);
        return true;
      }
      if (!Step(i, col, error)) return false;
    }
    t.text = line_.substr(start, i - start);
    return true;
  }

  const std::string& line_;
  int endColumn_ = 1;
};

}  // namespace

bool TokenizeScriptLine(const std::string& line, std::vector<ScriptToken>& tokens, int& endColumn,
                        LineError& error) {
  LineLexer lexer(line);
  bool ok = lexer.Tokenize(tokens, error);
  // Set on failure too, to the end of the last token that was completed.
  endColumn = lexer.EndColumn();
  return ok;
}

bool DecodeScriptString(const std::string& raw, int column, StringUse use, std::string& out,
                        LineError& error) {
  out.clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  size_t i = 0;
  // The text starts one column after its opening quote.
  int col = column + 1;
  while (i < raw.size()) {
    if (raw[i] == '\\') {
      char e = i + 1 < raw.size() ? raw[i + 1] : '\0';
      if (e == '"' || e == '\\') {
        out += e;
        i += 2;
        col += 2;
        continue;
      }
      if (e == 'x') {
        if (use == StringUse::Path) {
          error = {col, "\\x escapes are not allowed in paths"};
          return false;
        }
        int hi = i + 2 < raw.size() ? HexDigit(raw[i + 2]) : -1;
        int lo = i + 3 < raw.size() ? HexDigit(raw[i + 3]) : -1;
        if (hi < 0 || lo < 0) {
          error = {col, "\\x needs two hex digits"};
          return false;
        }
        // \x41 gives 4 * 16 + 1 = 65, the letter A. The byte is stored without the CP437 lookup,
        // so callers must check for control codes themselves.
        out += static_cast<char>(hi * 16 + lo);
        i += 4;
        col += 4;
        continue;
      }
      error = {col, "unknown escape \\" + std::string(1, e) + " (use \\\", \\\\ or \\xNN)"};
      return false;
    }
    char32_t c = 0;
    int n = DecodeUtf8(p + i, raw.size() - i, c);
    if (n <= 0) {
      error = {col, "not valid UTF-8"};
      return false;
    }
    if (use == StringUse::Path) {
      out.append(raw, i, static_cast<size_t>(n));
    } else {
      int code = Cp437FromUnicode(c, use == StringUse::Display);
      if (code < 0) {
        // The second lookup, with glyphs allowed, tells a character that CP437 lacks from one that
        // it has only as a control-code glyph.
        error = {col,
                 "character " + CodePoint(c) + " has no CP437 form" +
                     (use == StringUse::Name && Cp437FromUnicode(c, true) >= 0 ? " usable in a name"
                                                                               : "")};
        return false;
      }
      out += static_cast<char>(code);
    }
    i += static_cast<size_t>(n);
    ++col;
  }
  return true;
}

bool ParseScriptNumber(const std::string& word, long& value) {
  if (word.empty()) return false;
  int base = 10;
  size_t i = 0;
  // A bare "0x" is too short for this and fails below, since x is no digit.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    i = 2;
  }
  long v = 0;
  for (; i < word.size(); ++i) {
    int d = HexDigit(word[i]);
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    // Checked after each digit, so `v` never grows beyond 0xFFFFFF * 16 + 15, which fits a 32-bit
    // long however many digits follow.
    if (v > 0xFFFFFF) return false;
  }
  // Written on success only; after a failure the caller's variable is unchanged.
  value = v;
  return true;
}

/*
 * Translates between key codes and a written notation of key names, quoted text, Ctrl- letters and
 * hex codes. ParseKeyNotation tries these forms in a fixed order, and FormatKeyNotation chooses
 * among the same forms, both using one table of names. Text passes through code page 437 in both
 * directions, so a character without a code there is refused.
 */
#include "tools/key_notation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

namespace {

struct NamedKey {
  const char* name;
  KeyCode code;
};

// Searched by name when parsing and by code when formatting. Names must match exactly, case
// included.
const NamedKey NamedKeys[] = {
    {"Enter", KeyEnter},
    {"Esc", KeyEsc},
    {"Space", KeySpace},
    {"Tab", 9},
    {"Backspace", KeyBackspace},
    {"Left", KeyLeft},
    {"Right", 0x4D00},
    {"Up", 0x4800},
    {"Down", 0x5000},
    {"Home", 0x4700},
    {"End", 0x4F00},
    {"Insert", 0x5200},
    {"Delete", 0x5300},
    {"PgUp", 0x4900},
    {"PgDn", 0x5100},
    {"F1", 0x3B00},
    {"F2", 0x3C00},
    {"F3", 0x3D00},
    {"F4", 0x3E00},
    {"F5", 0x3F00},
    {"F6", 0x4000},
    {"F7", 0x4100},
    {"F8", 0x4200},
    {"F9", 0x4300},
    {"F10", 0x4400},
    {"F11", 0x8500},
    {"F12", 0x8600},
};

// Appends the CP437 codes of UTF-8 text; false for a character with none.
bool AppendText(const std::string& text, std::vector<KeyCode>& keys, std::string& error) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char32_t c = 0;
    int used = DecodeUtf8(p + i, n - i, c);
    if (used <= 0) {
      error = "keys: text is not UTF-8";
      return false;
    }
    i += static_cast<size_t>(used);
    int code = Cp437FromUnicode(c, false);
    // A picture of a control code, as a terminal delivers it typed or
    // pasted: no key at all.
    if (code < 0 && Cp437FromUnicode(c, true) >= 0) continue;
    if (code < 0) {
      error = "keys: character without a code page 437 form in \"" + text + "\"";
      return false;
    }
    keys.push_back(static_cast<KeyCode>(code));
  }
  return true;
}

}  // namespace

// Keys are appended to what `keys` already holds, and on failure those read before the bad part
// remain in it.
bool ParseKeyNotation(const std::string& notation, std::vector<KeyCode>& keys, std::string& error) {
  size_t i = 0;
  while (i < notation.size()) {
    if (notation[i] == ' ' || notation[i] == '\t' || notation[i] == ',') {
      ++i;
      continue;
    }
    if (notation[i] == '"') {
      // There is no escape inside a text, so the next quote always ends it. Blanks and commas in
      // it are kept as keys.
      size_t end = notation.find('"', i + 1);
      if (end == std::string::npos) {
        error = "keys: unterminated \"text\"";
        return false;
      }
      if (!AppendText(notation.substr(i + 1, end - i - 1), keys, error)) return false;
      i = end + 1;
      continue;
    }
    // Only a blank, a tab or a comma ends a token, so a quote right after a name belongs to the
    // token and makes it unknown.
    size_t end = i;
    while (end < notation.size() && notation[end] != ' ' && notation[end] != '\t' &&
           notation[end] != ',')
      ++end;
    std::string token = notation.substr(i, end - i);
    // Moved on before the token is judged, so that each `continue` below resumes behind it.
    i = end;
    bool found = false;
    for (const NamedKey& k : NamedKeys)
      if (token == k.name) {
        keys.push_back(k.code);
        found = true;
      }
    if (found) continue;
    // Capital letters only: Ctrl-A gives 1 and Ctrl-Z gives 26.
    if (token.size() == 6 && token.compare(0, 5, "Ctrl-") == 0 && token[5] >= 'A' &&
        token[5] <= 'Z') {
      keys.push_back(static_cast<KeyCode>(token[5] - 'A' + 1));
      continue;
    }
    // A bare "0x" is too short for this form and ends as an unknown key. Since strtoul stops at
    // the first character that is no hex digit, "0x1G" is refused by the check of *stop.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      char* stop = nullptr;
      unsigned long v = std::strtoul(token.c_str() + 2, &stop, 16);
      if (*stop != '\0' || v > 0xFFFF) {
        error = "keys: bad key code " + token;
        return false;
      }
      keys.push_back(static_cast<KeyCode>(v));
      continue;
    }
    // A single character: its key, or none for a control-code picture.
    char32_t c = 0;
    int used = DecodeUtf8(reinterpret_cast<const uint8_t*>(token.data()), token.size(), c);
    // The whole token must be one character: "a" gives 97, while "ab" falls through to the error,
    // which replaces any set by AppendText.
    if (used > 0 && static_cast<size_t>(used) == token.size() && AppendText(token, keys, error))
      continue;
    error = "keys: unknown key " + token;
    return false;
  }
  return true;
}

// Printable codes gather in `text` until a key of another form comes. The codes 97, 32, 98, 9 give
// "a b" in quotes, followed by Tab.
std::string FormatKeyNotation(const std::vector<KeyCode>& keys) {
  std::string out, text;
  // Writes out the gathered text before the word, which keeps the keys in order; an empty word
  // only writes out the text.
  auto word = [&](const std::string& w) {
    if (!text.empty()) {
      out += (out.empty() ? "\"" : " \"") + text + "\"";
      text.clear();
    }
    if (!w.empty()) out += (out.empty() ? "" : " ") + w;
  };
  for (KeyCode k : keys) {
    const char* name = nullptr;
    for (const NamedKey& n : NamedKeys)
      if (n.code == k) name = n.name;
    // Blanks stay in a text as they were typed; a lone one is Space.
    bool inText = k > 32 && k < 256 && k != '"' && k != 127;
    if (k == ' ' && !text.empty()) inText = true;
    // A quote cannot stand inside a text, so its code 34 is kept out of it and is written as
    // 0x0022, which the parser reads back.
    if (inText) {
      char utf8[4];
      text.append(utf8, static_cast<size_t>(EncodeUtf8(Cp437Glyphs[k], utf8)));
    } else if (name) {
      // Names go before the Ctrl- form, so code 9 is written as Tab and not as Ctrl-I.
      word(name);
    } else if (k >= 1 && k <= 26) {
      word(std::string("Ctrl-") + static_cast<char>('A' + k - 1));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", k);
      word(hex);
    }
  }
  // Text still gathered at the end of the keys is written here.
  word("");
  return out;
}

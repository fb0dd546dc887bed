#pragma once
// The script's words: a line split into tokens, a quoted string decoded
// into the bytes it stands for, a number read. The grammar that puts them
// together is tools/script.cc's.

#include <string>
#include <vector>

enum class TokenType { Word, String, Option };

struct ScriptToken {
  TokenType type = TokenType::Word;
  int column = 0;    // where the token starts
  std::string text;  // Word: as written; String: between the quotes; Option: the key
  bool valueIsString = false;
  std::string value;  // Option: the value, as a Word or String would hold it
  int valueColumn = 0;
};

// What is wrong, and where in the line (1-based, in characters).
struct LineError {
  int column;
  std::string text;
};

// How a quoted string becomes bytes.
enum class StringUse {
  Display,  // CP437 with the control-code glyphs
  Name,     // CP437 as the OS names map (no glyphs)
  Path,     // UTF-8 for the OS of the build machine
};

// Splits one line (without its line end) into words, quoted strings and
// KEY=VALUE options; a '#' outside a string starts a comment. `endColumn`:
// where the last token ends. False on the first error.
bool TokenizeScriptLine(const std::string& line, std::vector<ScriptToken>& tokens, int& endColumn,
                        LineError& error);

// The bytes of a quoted string (as the token holds it, between the quotes);
// `column` is that of its opening quote.
bool DecodeScriptString(const std::string& raw, int column, StringUse use, std::string& out,
                        LineError& error);

// A decimal or 0x hexadecimal number of at most 0xFFFFFF.
bool ParseScriptNumber(const std::string& word, long& value);

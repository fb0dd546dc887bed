/*
 * Reads the installer script into a list of statements and stops at the first error. ParseScript
 * cuts the source into lines, has the lexer split each into tokens and looks up the first word in
 * Shapes. The row found there drives a StatementParser, which fills one ScriptStatement: arguments
 * in their fixed order, then options in any order, then Finish. Errors within a line carry just a
 * column, to which ParseScript adds the line number; warnings go straight into the result and do
 * not stop the parse.
 */
#include "tools/script.h"

#include "format/manifest_format.h"
#include "format/payload_format.h"
#include "format/safe_name.h"
#include "text/cp437.h"
#include "tools/nearest_word.h"
#include "tools/script_lexer.h"

namespace {

// The grammar of one statement as data. ParseScript walks `args` from left to right, so the order
// of the letters is the order in the script, while `options` is merely a set that Option searches.
struct Shape {
  const char* keyword;
  StatementKind kind;
  const char* args;     // one letter per argument: x y a(ttr) t(ext) n(ame) p(ath) c(ommand)
                        // d(estination, optional) w(idth) o (a codec) l(og name)
  const char* options;  // allowed: p(ad) a(ttr=) k(ind=) s(tamp=) d(efault=)
};

// A new letter in `args` needs its handling in Argument and its name in ArgName; a new one in
// `options` needs its key in Option. The order within "xyaw" matters too, as the check of the
// width reads the X stored before it.
const Shape Shapes[] = {
    {"screen", StatementKind::Screen, "p", "a"},
    {"text", StatementKind::Text, "xyat", "p"},
    {"wait", StatementKind::Wait, "", ""},
    {"mark", StatementKind::Mark, "", ""},
    {"probe", StatementKind::Probe, "n", ""},
    {"search", StatementKind::Search, "xyat", "p"},
    {"confirm", StatementKind::Confirm, "xyat", "p"},
    {"ask", StatementKind::Ask, "xya", "d"},
    {"file", StatementKind::File, "pn", "ks"},
    {"file-if-missing", StatementKind::FileIfMissing, "pn", "s"},
    {"run", StatementKind::Run, "c", ""},
    {"tree", StatementKind::Tree, "pd", "s"},
    {"tree-if-missing", StatementKind::TreeIfMissing, "pd", "s"},
    {"license", StatementKind::License, "p", ""},
    {"progress", StatementKind::Progress, "xyaw", ""},
    {"codec", StatementKind::Codec, "o", ""},
    {"log-name", StatementKind::LogName, "l", ""},
};

// The name of an argument as messages show it. The default branch serves 'p', whose name depends
// on the statement.
const char* ArgName(char a, StatementKind kind) {
  switch (a) {
    case 'x':
      return "X";
    case 'y':
      return "Y";
    case 'a':
      return "ATTR";
    case 't':
      return "TEXT";
    case 'n':
    case 'l':
      return "NAME";
    case 'c':
      return "COMMAND";
    case 'd':
      return "DEST";
    case 'w':
      return "WIDTH";
    case 'o':
      return "CODEC";
    default:
      if (kind == StatementKind::Tree || kind == StatementKind::TreeIfMissing) return "SOURCE-DIR";
      return kind == StatementKind::Screen || kind == StatementKind::License ? "FILE" : "SOURCE";
  }
}

// The suggestion is drawn from the keywords in Shapes, so a statement added there is suggested
// without further work. An empty result of NearestWord leaves the hint out.
std::string UnknownStatement(const std::string& word) {
  std::vector<std::string> keywords;
  for (const Shape& s : Shapes) keywords.push_back(s.keyword);
  std::string near = NearestWord(word, keywords);
  return "unknown statement \"" + word + "\"" +
         (near.empty() ? "" : "; did you mean \"" + near + "\"?");
}

// Checks the tokens of one line and stores their values in the statement it was given. It keeps
// references to the shape, the statement and the warnings, which must outlive it. A fresh object
// is needed for each line, since `seen_` and `pad_` gather what that line has used.
class StatementParser {
 public:
  StatementParser(const Shape& shape, ScriptStatement& st, std::vector<ScriptMessage>& warnings,
                  int line)
      : shape_(shape), st_(st), warnings_(warnings), line_(line) {}

  // Stores one argument, or returns false with `error` set. Numbers, the width and the codec are
  // dealt with first; the rest must be quoted. Of these, a path goes into `path`, and the others
  // share `text`, which is why no shape has two of them.
  bool Argument(char a, const ScriptToken& t, LineError& error) {
    const char* name = ArgName(a, shape_.kind);
    if (a == 'w') return Width(t, error);
    if (a == 'x' || a == 'y' || a == 'a') {
      // The limits are 79, 24 and 255, so the cast to a byte below loses nothing.
      // ParseScriptNumber accepts no sign, which makes a check for negative values needless.
      long max = a == 'x' ? ScreenColumnsMax : a == 'y' ? ScreenRowsMax : 255;
      long v;
      if (t.type != TokenType::Word || !ParseScriptNumber(t.text, v)) {
        error = {t.column, std::string("expected a number for ") + name + ", not " + Quote(t)};
        return false;
      }
      if (v > max) {
        error = {t.column,
                 std::string(name) + " " + t.text + " is outside 0.." + std::to_string(max)};
        return false;
      }
      (a == 'x' ? st_.x : a == 'y' ? st_.y : st_.attr) = static_cast<uint8_t>(v);
      return true;
    }
    if (a == 'o') {
      std::string why;
      if (t.type != TokenType::Word || !ParseCodecChoice(t.text, st_.codec, why)) {
        error = {t.column, t.type == TokenType::Word
                               ? why
                               : "expected lzss, zstd or zstd:LEVEL for CODEC, not " + Quote(t)};
        return false;
      }
      return true;
    }
    if (t.type != TokenType::String) {
      error = {t.column, std::string("expected a quoted ") + name + ", not " + Quote(t)};
      return false;
    }
    if (a == 'p') {
      if (!DecodeScriptString(t.text, t.column, StringUse::Path, st_.path, error)) return false;
      // The column is that of the opening quote, so that a later complaint about the file can
      // point at the place in the script.
      st_.pathPos = {line_, t.column};
      if (st_.path.empty()) {
        error = {t.column, std::string("empty ") + name};
        return false;
      }
      return true;
    }
    // Shown text may use the glyphs of the control codes; names, commands, destinations and log
    // names may not.
    StringUse use = a == 't' ? StringUse::Display : StringUse::Name;
    if (!DecodeScriptString(t.text, t.column, use, st_.text, error)) return false;
    st_.textPos = {line_, t.column};
    if (a == 'd') return Destination(t, error);
    if (a == 'l') return LogName(t, error);
    // Measured on the decoded bytes, not on the script's characters: \x41 is four characters there
    // but one byte here. Destinations and log names have left by now, as they have limits of their
    // own.
    if (st_.text.size() > 255) {
      error = {t.column, std::string(name) + " is " + std::to_string(st_.text.size()) +
                             " bytes long, at most 255 fit"};
      return false;
    }
    // The installer would have nothing to start.
    if (a == 'c' && st_.text.empty()) {
      error = {t.column, std::string("empty ") + name};
      return false;
    }
    if (shape_.kind == StatementKind::File || shape_.kind == StatementKind::FileIfMissing) {
      const char* why = UnsafeNameText(reinterpret_cast<const uint8_t*>(st_.text.data()),
                                       static_cast<int>(st_.text.size()));
      if (why != nullptr) {
        error = {t.column, std::string("unusable file name: ") + why};
        return false;
      }
    }
    // The name is stored in full all the same; a long one costs a warning, not the parse.
    if (shape_.kind == StatementKind::Probe && st_.text.size() > ProbeNameLength)
      Warn(t.column, "probe name longer than 12 characters: the installer uses the first 12");
    return true;
  }

  // Takes one token after the arguments. The checks run from general to particular: a known key,
  // allowed for this statement, not used before, with or without a value as the key demands, and
  // last the value itself. Each check may thus rely on those before it.
  bool Option(const ScriptToken& t, LineError& error) {
    char letter = 0;
    // A quoted string has no key, so it keeps letter 0 and is reported as unexpected, even if its
    // text reads pad.
    if (t.type != TokenType::String) {
      const std::string& key = t.text;
      letter = key == "pad"       ? 'p'
               : key == "attr"    ? 'a'
               : key == "kind"    ? 'k'
               : key == "stamp"   ? 's'
               : key == "default" ? 'd'
                                  : 0;
    }
    if (letter == 0) {
      error = {t.column, "unexpected " + Quote(t)};
      return false;
    }
    const std::string& key = t.text;
    bool allowed = false;
    for (const char* o = shape_.options; *o; ++o)
      if (*o == letter) allowed = true;
    if (!allowed) {
      error = {t.column, std::string(shape_.keyword) + " takes no " + key};
      return false;
    }
    if (seen_.find(letter) != std::string::npos) {
      error = {t.column, key + " given twice"};
      return false;
    }
    seen_ += letter;
    bool isFlag = letter == 'p';
    // The lexer makes a bare key a Word and a key with '=' an Option. So "pad=" fails as a flag
    // with a value, and "stamp" alone fails as a key without one.
    if (isFlag != (t.type == TokenType::Word)) {
      error = {t.column, isFlag ? "pad takes no value" : key + " needs a value (" + key + "=...)"};
      return false;
    }
    if (letter == 'p') {
      pad_ = true;
      return true;
    }
    if (letter == 'a') {
      long v;
      if (t.valueIsString || !ParseScriptNumber(t.value, v) || v > 255) {
        error = {t.valueColumn, "attr needs a number from 0 to 255"};
        return false;
      }
      // The flag keeps a given attribute apart from the default of `screenAttr`, since attr=7
      // stores the same value as no option at all.
      st_.hasScreenAttr = true;
      st_.screenAttr = static_cast<uint8_t>(v);
      return true;
    }
    if (letter == 'k') return Kind(t, error);
    if (letter == 'd') return Default(t, error);
    // stamp
    if (!t.valueIsString) {
      error = {t.valueColumn, "stamp needs a quoted \"YYYY-MM-DD HH:MM:SS\""};
      return false;
    }
    std::string why;
    if (!ParseDosStamp(t.value, st_.stamp, why)) {
      error = {t.valueColumn, why};
      return false;
    }
    st_.hasStamp = true;
    return true;
  }

  // Applies the padding after the last option, because `pad` follows the text it works on. Text
  // that already fills the field is left at its length, never cut.
  void Finish() {
    if (pad_ && st_.text.size() < FieldWidth) st_.text.resize(FieldWidth, ' ');
  }

 private:
  static constexpr long ScreenColumnsMax = 79;
  static constexpr long ScreenRowsMax = 24;
  static constexpr long ProgressFigureWidth = 5;  // " 100%" beside the bar

  // The prefix of every name a tree puts into the target directory.
  bool Destination(const ScriptToken& t, LineError& error) {
    // Brings DEST into its stored form, empty or with a final '/', so that a file name can simply
    // be appended: "GAMES" becomes "GAMES/". An empty DEST adds no prefix and needs no further
    // check.
    std::string& dest = st_.text;
    if (!dest.empty() && dest.back() != '/') dest += '/';
    if (dest.empty()) return true;
    // The final '/' makes DEST a prefix rather than a name, so a one-letter file name completes it
    // for the check.
    std::string named = dest + "x";
    const char* unsafe = UnsafeNameText(reinterpret_cast<const uint8_t*>(named.data()),
                                        static_cast<int>(named.size()));
    std::string why = unsafe ? unsafe : "";
    // DEST itself is one of the tree's directories: it must name one.
    std::string steps = "/" + dest;
    // The '/' put in front lets the first step be found like the others: "./A/" is searched as
    // "/./A/", and a lone "/" as "//".
    bool emptyStep =
        steps.find("//") != std::string::npos || steps.find("/./") != std::string::npos;
    if (why.empty() && emptyStep) why = "it has an empty or \".\" step";
    if (!why.empty()) {
      error = {t.column, "unusable destination: " + why};
      return false;
    }
    // 254 bytes and a name of at least one make 255, the limit that Argument sets for a file name.
    if (dest.size() > 254) {
      error = {t.column, "DEST is " + std::to_string(dest.size()) +
                             " bytes long, at most 254 leave room for a name"};
      return false;
    }
    return true;
  }

  // The log is one file in DIR/.zendrak/, its name NAME.log.
  bool LogName(const ScriptToken& t, LineError& error) {
    // The tests form a chain and the first that fails supplies the message; the loop below adds
    // its own only if none has.
    const std::string& name = st_.text;
    std::string why;
    if (name.empty())
      why = "empty NAME";
    else if (name.size() > ManifestMaxLogNameLength)
      why = "NAME is " + std::to_string(name.size()) + " characters long, at most " +
            std::to_string(ManifestMaxLogNameLength) + " fit";
    else if (name == "." || name == "..")
      why = "unusable log name: \"" + name + "\" names a directory";
    else if (name.find('/') != std::string::npos)
      why = "unusable log name: it has a '/'; the log is one file in .zendrak/";
    // The cast matters where char is signed: CP437 bytes from 0x80 up would be negative there and
    // pass for control characters.
    for (char c : name)
      if (static_cast<uint8_t>(c) < ' ' && why.empty())
        why = "unusable log name: it holds a control character";
    if (why.empty()) return true;
    error = {t.column, why};
    return false;
  }

  // The bar's cells: the bar, a blank and "100%" stay within X's row.
  bool Width(const ScriptToken& t, LineError& error) {
    long v;
    if (t.type != TokenType::Word || !ParseScriptNumber(t.text, v)) {
      error = {t.column, "expected a number for WIDTH, not " + Quote(t)};
      return false;
    }
    // Comes to 75 - X: at X 0 the bar may have 1..75 cells, at X 70 1..5. From X 75 on no room is
    // left and every width is refused.
    long room = ScreenColumnsMax + 1 - st_.x - ProgressFigureWidth;
    if (v < 1 || v > room) {
      error = {t.column, "WIDTH " + t.text + " is outside 1.." + std::to_string(room) +
                             ": from X " + std::to_string(st_.x) +
                             " the bar and its percentage (WIDTH + 5 columns) must fit the row"};
      return false;
    }
    st_.width = static_cast<uint8_t>(v);
    return true;
  }

  // What the path editor opens with: a directory as the user could type
  // it there, so that it can be accepted as it is or edited.
  bool Default(const ScriptToken& t, LineError& error) {
    if (!t.valueIsString) {
      error = {t.valueColumn, "default needs a quoted directory"};
      return false;
    }
    // The string is decoded straight into the statement and judged there. An empty one is refused
    // because an empty `defaultDir` already means that no default was given.
    std::string& dir = st_.defaultDir;
    if (!DecodeScriptString(t.value, t.valueColumn, StringUse::Name, dir, error)) return false;
    std::string why = dir.empty() ? "the default directory is empty" : "";
    // After decoding, one byte is one character, so the size can be compared with the width of the
    // field.
    if (dir.size() > static_cast<size_t>(FieldWidth))
      why = "the default directory is " + std::to_string(dir.size()) +
            " characters long; the field holds 67";
    for (char c : dir)
      if (static_cast<uint8_t>(c) < ' ' && why.empty())
        why =
            "the default directory holds a control character, which the path editor cannot "
            "take";
    if (why.empty()) return true;
    error = {t.valueColumn, why};
    return false;
  }

  // Finds the one-byte kind of a file record, written as a character or as a number, and refuses
  // codes that mark other records.
  bool Kind(const ScriptToken& t, LineError& error) {
    int code = -1;
    long v;
    // Only a value longer than two bytes is tried as a number. So 7 means the character '7', code
    // 0x37, while 0x07 means code 7. A value that fails here, such as 256 or a character of three
    // UTF-8 bytes, still gets its try as a single character.
    if (!t.valueIsString && t.value.size() > 2 && ParseScriptNumber(t.value, v) && v <= 255) {
      code = static_cast<int>(v);
    } else if (!t.valueIsString) {
      char32_t c;
      int n = DecodeUtf8(reinterpret_cast<const uint8_t*>(t.value.data()), t.value.size(), c);
      // The decoded length must cover the whole value, or "AB" would pass as "A".
      if (n > 0 && static_cast<size_t>(n) == t.value.size()) code = Cp437FromUnicode(c, true);
    }
    if (code < 0) {
      error = {t.valueColumn, "kind needs one character or a number 0x00..0xFF"};
      return false;
    }
    // Codes that KindOf gives to another sort of record would make this file be taken for one of
    // those.
    if (KindOf(static_cast<uint8_t>(code)) != RecordKind::FileAlways) {
      error = {t.valueColumn, "kind '" + t.value + "' is reserved for " +
                                  RecordKindName(KindOf(static_cast<uint8_t>(code))) + " records"};
      return false;
    }
    st_.fileKind = static_cast<uint8_t>(code);
    return true;
  }

  void Warn(int column, const std::string& text) { warnings_.push_back({{line_, column}, text}); }

  // Describes a token for a message. The content of a quoted string is not repeated, and an option
  // shows its key without the value.
  static std::string Quote(const ScriptToken& t) {
    if (t.type == TokenType::String) return "quoted text";
    if (t.type == TokenType::Option) return "\"" + t.text + "=\"";
    return "\"" + t.text + "\"";
  }

  const Shape& shape_;
  ScriptStatement& st_;
  std::vector<ScriptMessage>& warnings_;
  int line_;
  std::string seen_;
  bool pad_ = false;
};

}  // namespace

// The result is emptied first and filled as lines succeed, so after a failure it still holds the
// statements before the bad line. Callers must go by the return value.
bool ParseScript(const std::string& source, ParsedScript& script, ScriptMessage& error) {
  script = {};
  size_t start = 0;
  int lineNo = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    // The last line may lack its line end; `start` then moves past the source and ends the loop.
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    // Lets files with CR LF line ends parse like those with LF, as the lexer treats a CR as part
    // of a word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark would otherwise become part of the first word. It is removed before
    // the tokens are read, so columns count from the first real character.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);

    std::vector<ScriptToken> tokens;
    int endColumn = 1;
    LineError pe{0, ""};
    auto fail = [&]() {
      error = {{lineNo, pe.column}, pe.text};
      return false;
    };
    if (!TokenizeScriptLine(line, tokens, endColumn, pe)) return fail();
    // A blank line or one with nothing but a comment gives no tokens; it still counts in `lineNo`.
    if (tokens.empty()) continue;

    const ScriptToken& head = tokens[0];
    const Shape* shape = nullptr;
    if (head.type == TokenType::Word)
      for (const Shape& s : Shapes)
        if (head.text == s.keyword) shape = &s;
    if (!shape) {
      pe = {head.column, head.type == TokenType::Word ? UnknownStatement(head.text)
                                                      : "a line must start with a statement"};
      return fail();
    }
    ScriptStatement st;
    st.kind = shape->kind;
    st.pos = {lineNo, head.column};
    StatementParser sp(*shape, st, script.warnings, lineNo);
    size_t next = 1;
    for (const char* a = shape->args; *a; ++a, ++next) {
      // An optional DEST is present only if a quoted string comes next. In: tree "SRC"
      // stamp="...", the stamp is token 2 when 'd' is reached; `next` drops to 1, the loop raises
      // it to 2 again, and the options start at the stamp.
      bool given = next < tokens.size() && tokens[next].type == TokenType::String;
      if (*a == 'd' && !given) {
        --next;  // optional and left out
        continue;
      }
      // There is no token to point at, so the message takes the column where the last one ended.
      if (next >= tokens.size()) {
        pe = {endColumn,
              std::string(shape->keyword) + ": " + ArgName(*a, shape->kind) + " is missing"};
        return fail();
      }
      if (!sp.Argument(*a, tokens[next], pe)) return fail();
    }
    for (; next < tokens.size(); ++next)
      if (!sp.Option(tokens[next], pe)) return fail();
    sp.Finish();
    // These two set something for the whole script, so a second one would contradict the first.
    // The current statement is not in the list yet and cannot match itself.
    if (st.kind == StatementKind::Codec || st.kind == StatementKind::LogName) {
      for (const ScriptStatement& earlier : script.statements)
        if (earlier.kind == st.kind) {
          pe = {head.column, std::string(shape->keyword) + " given twice (first on line " +
                                 std::to_string(earlier.pos.line) + ")"};
          return fail();
        }
    }
    script.statements.push_back(st);
  }
  return true;
}

// Line or column 0 means that the place is unknown and is left out: a message without a line reads
// "FILE: text".
std::string FormatScriptMessage(const std::string& file, const ScriptMessage& m) {
  std::string out = file;
  if (m.pos.line > 0) {
    out += ":" + std::to_string(m.pos.line);
    if (m.pos.column > 0) out += ":" + std::to_string(m.pos.column);
  }
  return out + ": " + m.text;
}

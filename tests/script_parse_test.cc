// The installer script: what each statement becomes, and where an error is
// reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/table_rows.h"
#include "tools/script.h"

namespace {

// Runs installer script source through ParseScript and checks what comes out, without touching a
// file or a terminal. A table pairs each bad source with the exact message it must give; ErrorOf
// formats that message under the file name t.zds, and the parameterized test compares the two. The
// remaining tests cover scripts that parse: one long script is read into a statement list and
// checked field by field, and a short one must succeed while still leaving a warning. Each test
// fills its own ParsedScript and ScriptMessage, so they can run in any order.
std::string ErrorOf(const std::string& source) {
  ParsedScript script;
  ScriptMessage error;
  // The error is formatted only after a failed parse. "(parsed)" equals no expected message, so a
  // bad source that slips through shows up as a readable mismatch.
  if (ParseScript(source, script, error)) return "(parsed)";
  return FormatScriptMessage("t.zds", error);
}

// The source is a std::string rather than a literal because some rows build over-long texts by
// concatenation. The error holds the whole formatted message, position included.
struct Case {
  const char* label;
  std::string source;
  std::string error;
};

// gtest finds this overload by the argument's type and uses it when it prints a parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Positions are line:column, both counted from 1, with columns counting characters. In "text 0 25
// 7" the word takes columns 1 to 4 and the 0 column 6, so the bad Y is at 8. A missing argument is
// reported just past the last thing read: "text 0 0 7" has 10 characters, hence column 11. A fault
// of a whole string points at its opening quote, a bad character or escape at itself. For an
// option, a misplaced or repeated name points at the name, a bad value at the value after the '='.
const std::vector<Case> ErrorCases = {
    {"unknown statement", "bogus 1", "t.zds:1:1: unknown statement \"bogus\""},
    {"keywords are case-sensitive", "Wait",
     "t.zds:1:1: unknown statement \"Wait\"; did you mean \"wait\"?"},
    {"a slip of the hand", "scren \"a.txt\"",
     "t.zds:1:1: unknown statement \"scren\"; did you mean \"screen\"?"},
    {"two letters swapped", "txet 0 0 7 \"x\"",
     "t.zds:1:1: unknown statement \"txet\"; did you mean \"text\"?"},
    {"underscores for hyphens", "file_if_missing \"a\" \"b\"",
     "t.zds:1:1: unknown statement \"file_if_missing\"; did you mean \"file-if-missing\"?"},
    {"an empty command", "run \"\"", "t.zds:1:5: empty COMMAND"},
    {"a line starting with a string", "\"x\"", "t.zds:1:1: a line must start with a statement"},
    {"line numbers count comments and blank lines", "# head\n\ntext 0 0 7 \"x\" # ok\n  wait now",
     "t.zds:4:8: unexpected \"now\""},
    {"# inside a word is part of it", "wait#x", "t.zds:1:1: unknown statement \"wait#x\""},
    {"CR LF line ends", "wait\r\nmark\r\nbogus\r\n", "t.zds:3:1: unknown statement \"bogus\""},
    {"X outside the screen", "text 80 0 7 \"x\"", "t.zds:1:6: X 80 is outside 0..79"},
    {"Y outside the screen", "text 0 25 7 \"x\"", "t.zds:1:8: Y 25 is outside 0..24"},
    {"ATTR beyond a byte", "text 0 0 0x100 \"x\"", "t.zds:1:10: ATTR 0x100 is outside 0..255"},
    {"not a number", "text 0 0 0x1G \"x\"", "t.zds:1:10: expected a number for ATTR, not \"0x1G\""},
    {"a text where a number belongs", "ask 1 \"2\" 3",
     "t.zds:1:7: expected a number for Y, not quoted text"},
    {"missing argument", "text 0 0 7", "t.zds:1:11: text: TEXT is missing"},
    {"missing argument after a comment", "search 1 2 # 3 \"x\"",
     "t.zds:1:11: search: ATTR is missing"},
    {"unterminated string", "text 0 0 7 \"abc", "t.zds:1:12: missing closing quote"},
    {"unknown escape", "text 0 0 7 \"a\\qb\"",
     "t.zds:1:14: unknown escape \\q (use \\\", \\\\ or \\xNN)"},
    {"short \\x escape", "text 0 0 7 \"\\x4\"", "t.zds:1:13: \\x needs two hex digits"},
    {"a character with no CP437 form", "text 0 0 7 \"\u00e9\u20ac\"",
     "t.zds:1:14: character U+20AC has no CP437 form"},
    {"columns count characters, not bytes", "text 0 0 7 \"\u2554\u2550\u2557\" bad",
     "t.zds:1:18: unexpected \"bad\""},
    {"bytes that are not UTF-8", "text 0 0 7 \"\xff\"", "t.zds:1:13: not valid UTF-8"},
    {"text longer than 255 bytes", "text 0 0 7 \"" + std::string(256, 'a') + "\"",
     "t.zds:1:12: TEXT is 256 bytes long, at most 255 fit"},
    {"junk glued to a string", "text 0 0 7 \"x\"y", "t.zds:1:15: expected a blank before \"y\""},
    {"pad twice", "text 0 0 7 \"x\" pad pad", "t.zds:1:20: pad given twice"},
    {"pad with a value", "text 0 0 7 \"x\" pad=1", "t.zds:1:16: pad takes no value"},
    {"an option the statement lacks", "text 0 0 7 \"x\" attr=1", "t.zds:1:16: text takes no attr"},
    {"a second text", "run \"a\" \"b\"", "t.zds:1:9: unexpected quoted text"},
    {"a name without quotes", "probe MAIN.EXE",
     "t.zds:1:7: expected a quoted NAME, not \"MAIN.EXE\""},
    {"a glyph that has no place in a name", "run \"\u263a\"",
     "t.zds:1:6: character U+263A has no CP437 form usable in a name"},
    {"\\x in a path", "screen \"a\\x41.txt\"", "t.zds:1:10: \\x escapes are not allowed in paths"},
    {"an empty path", "screen \"\"", "t.zds:1:8: empty FILE"},
    {"screen attr out of range", "screen \"a.txt\" attr=300",
     "t.zds:1:21: attr needs a number from 0 to 255"},
    {"a file name leading out", "file \"a\" \"../x\"",
     "t.zds:1:10: unusable file name: the name leads out of the directory (\"..\")"},
    {"an absolute file name", "file \"a\" \"/etc/x\"",
     "t.zds:1:10: unusable file name: the name is an absolute path"},
    {"an empty file name", "file-if-missing \"a\" \"\"",
     "t.zds:1:21: unusable file name: the name is empty"},
    {"a zero byte in a file name", "file \"a\" \"x\\x00y\"",
     "t.zds:1:10: unusable file name: the name contains a zero byte"},
    {"a file name naming a directory", "file \"a\" \"sub/\"",
     "t.zds:1:10: unusable file name: the name names a directory, not a file"},
    {"a reserved kind", "file \"a\" \"b\" kind=#",
     "t.zds:1:19: kind '#' is reserved for ScreenImage records"},
    {"the FileIfMissing kind", "file \"a\" \"b\" kind=+",
     "t.zds:1:19: kind '+' is reserved for FileIfMissing records"},
    {"a reserved kind as a number", "file \"a\" \"b\" kind=0x3A",
     "t.zds:1:19: kind '0x3A' is reserved for AskDir records"},
    {"two characters as kind", "file \"a\" \"b\" kind=AB",
     "t.zds:1:19: kind needs one character or a number 0x00..0xFF"},
    {"kind for file-if-missing", "file-if-missing \"a\" \"b\" kind=A",
     "t.zds:1:25: file-if-missing takes no kind"},
    {"stamp before 1980", "file \"a\" \"b\" stamp=\"1979-12-31 23:59:58\"",
     "t.zds:1:20: time stamp year 1979 is outside 1980..2107"},
    {"stamp after 2107", "file \"a\" \"b\" stamp=\"2108-01-01 00:00:00\"",
     "t.zds:1:20: time stamp year 2108 is outside 1980..2107"},
    {"an impossible day", "file \"a\" \"b\" stamp=\"1997-02-29 00:00:00\"",
     "t.zds:1:20: time stamp \"1997-02-29 00:00:00\" is not a possible date and time"},
    {"an impossible hour", "file \"a\" \"b\" stamp=\"1997-02-01 24:00:00\"",
     "t.zds:1:20: time stamp \"1997-02-01 24:00:00\" is not a possible date and time"},
    {"a stamp of the wrong shape", "file \"a\" \"b\" stamp=\"1997-2-1 1:50:00\"",
     "t.zds:1:20: time stamp must look like \"YYYY-MM-DD HH:MM:SS\""},
    {"a stamp without quotes", "file \"a\" \"b\" stamp=1997",
     "t.zds:1:20: stamp needs a quoted \"YYYY-MM-DD HH:MM:SS\""},
    {"stamp twice", "file \"a\" \"b\" stamp=\"1997-02-01 01:50:00\" stamp=\"1997-02-01 01:50:00\"",
     "t.zds:1:42: stamp given twice"},
    {"tree without a source", "tree", "t.zds:1:5: tree: SOURCE-DIR is missing"},
    {"tree with a kind", "tree \"a\" kind=A", "t.zds:1:10: tree takes no kind"},
    {"tree with a third string", "tree \"a\" \"b/\" \"c\"", "t.zds:1:15: unexpected quoted text"},
    {"a tree's DEST with an empty step", "tree \"a\" \"b//c\"",
     "t.zds:1:10: unusable destination: it has an empty or \".\" step"},
    {"a tree's DEST of a dot step", "tree-if-missing \"a\" \"./\"",
     "t.zds:1:21: unusable destination: it has an empty or \".\" step"},
    {"a tree's DEST with a dot step inside", "tree \"a\" \"b/./c/\"",
     "t.zds:1:10: unusable destination: it has an empty or \".\" step"},
    {"a default without quotes", "ask 0 0 7 default=/opt",
     "t.zds:1:19: default needs a quoted directory"},
    {"an empty default", "ask 0 0 7 default=\"\"", "t.zds:1:19: the default directory is empty"},
    {"a default too long for the field", "ask 0 0 7 default=\"/" + std::string(67, 'd') + "\"",
     "t.zds:1:19: the default directory is 68 characters long; the field holds 67"},
    {"a control character in a default", "ask 0 0 7 default=\"/opt\\x09x\"",
     "t.zds:1:19: the default directory holds a control character, which the path editor "
     "cannot take"},
    {"a glyph in a default", "ask 0 0 7 default=\"\u263a\"",
     "t.zds:1:20: character U+263A has no CP437 form usable in a name"},
    {"a default for another statement", "text 0 0 7 \"x\" default=\"/opt\"",
     "t.zds:1:16: text takes no default"},
    {"progress without its width", "progress 1 2 3", "t.zds:1:15: progress: WIDTH is missing"},
    {"a bar of no cells", "progress 0 0 7 0",
     "t.zds:1:16: WIDTH 0 is outside 1..75: from X 0 the bar and its percentage (WIDTH + 5 "
     "columns) must fit the row"},
    {"a bar that leaves the row", "progress 70 0 7 6",
     "t.zds:1:17: WIDTH 6 is outside 1..5: from X 70 the bar and its percentage (WIDTH + 5 "
     "columns) must fit the row"},
    {"a bar's width as text", "progress 0 0 7 \"9\"",
     "t.zds:1:16: expected a number for WIDTH, not quoted text"},
    {"license without its file", "license", "t.zds:1:8: license: FILE is missing"},
    {"license of an empty path", "license \"\"", "t.zds:1:9: empty FILE"},
    {"license with a second file", "license \"a\" \"b\"", "t.zds:1:13: unexpected quoted text"},
    {"default twice", "ask 0 0 7 default=\"/a\" default=\"/b\"", "t.zds:1:24: default given twice"},
    {"log-name without its name", "log-name", "t.zds:1:9: log-name: NAME is missing"},
    {"an empty log name", "log-name \"\"", "t.zds:1:10: empty NAME"},
    {"a log name with a slash", "log-name \"a/b\"",
     "t.zds:1:10: unusable log name: it has a '/'; the log is one file in .zendrak/"},
    {"a log name of a dot", "log-name \".\"",
     "t.zds:1:10: unusable log name: \".\" names a directory"},
    {"a log name of two dots", "log-name \"..\"",
     "t.zds:1:10: unusable log name: \"..\" names a directory"},
    {"a log name too long", "log-name \"" + std::string(81, 'n') + "\"",
     "t.zds:1:10: NAME is 81 characters long, at most 80 fit"},
    {"a control character in a log name", "log-name \"a\\x0Ab\"",
     "t.zds:1:10: unusable log name: it holds a control character"},
    {"a zero byte in a log name", "log-name \"a\\x00\"",
     "t.zds:1:10: unusable log name: it holds a control character"},
    {"a log name without quotes", "log-name product",
     "t.zds:1:10: expected a quoted NAME, not \"product\""},
    {"log-name twice", "log-name \"a\"\nwait\n log-name \"b\"",
     "t.zds:3:2: log-name given twice (first on line 1)"},
};

// The fixture holds no state; it only ties the rows of the table to the test below.
class ScriptParseError : public testing::TestWithParam<Case> {};

TEST_P(ScriptParseError, ErrorsNameLineAndColumn) {
  const Case& k = GetParam();
  // The whole string is compared, so a change of wording breaks a row just as a shifted column
  // does.
  EXPECT_EQ(ErrorOf(k.source), k.error) << k.label;
}

// Every row runs as a test of its own, so one failing message does not hide the others. gtest
// wants distinct names within a suite, so give a new row a label that no other row has.
INSTANTIATE_TEST_SUITE_P(Table, ScriptParseError, testing::ValuesIn(ErrorCases),
                         NamedBy(&Case::label));

// One script goes through the parser in a single pass, so this also shows that fields of one
// statement do not leak into the next.
TEST(ScriptParse, StatementsAndTheirFields) {
  const std::string source =
      "\xEF\xBB\xBF# every statement once\r\n"
      "screen \"art/title.ans\"\n"
      "screen \"work.txt\" attr=0x1F\n"
      "text 67 21 0 \"\"\n"
      "text 0x07 23 0x08 \"Say \\\"hi\\\" \\\\ \u263a\\x01\" pad   # comment \"quoted\"\n"
      "wait\n"
      "mark\n"
      "probe \"MAIN.EXE\"\n"
      "search 7 24 0x3F \"\"\n"
      "confirm 7 23 4 \"" +
      std::string(70, 'c') +
      "\" pad\n"
      "ask 7 24 0x5C default=\"~/\u00c7 x\"\n"
      "file \"data/a b.txt\" \"README.TXT\" kind=A stamp=\"1997-02-01 01:50:01\"\n"
      "file \"b\" \"\u00c7A\" kind=0x7F\n"
      "file-if-missing \"c\" \"C.INI\"\n"
      "run \"SETUP -x\"\n"
      "tree \"root\"\n"
      "tree-if-missing \"root dir\" \"opt/\u00c7\" stamp=\"1997-02-01 01:50:00\"\n"
      "license \"doc/COPYING\"\n"
      "progress 2 20 0x1E 73\n"
      "log-name \"\u00c7 product-" +
      std::string(70, 'n') + "\"\n";
  ParsedScript script;
  ScriptMessage error;
  // A failed parse ends the test here with the parser's own message, which tells where the script
  // above went wrong.
  ASSERT_TRUE(ParseScript(source, script, error)) << FormatScriptMessage("t", error);
  // Must be an ASSERT: the checks below index up to 18, and a shorter list would be read past its
  // end.
  ASSERT_EQ(script.statements.size(), 19u);
  const auto& s = script.statements;

  EXPECT_EQ(s[0].kind, StatementKind::Screen);
  EXPECT_EQ(s[0].path, "art/title.ans");
  // A flag is needed because 0 is itself an allowed attribute, so the value alone could not tell a
  // missing attr from attr=0.
  EXPECT_FALSE(s[0].hasScreenAttr);
  EXPECT_EQ(s[0].pathPos.line, 2);
  EXPECT_EQ(s[0].pathPos.column, 8);
  EXPECT_TRUE(s[1].hasScreenAttr);
  EXPECT_EQ(s[1].screenAttr, 0x1F);

  EXPECT_EQ(s[2].kind, StatementKind::Text);
  EXPECT_EQ(s[2].x, 67);
  EXPECT_EQ(s[2].y, 21);
  EXPECT_EQ(s[2].attr, 0);
  // An empty text is accepted here, unlike an empty COMMAND for run, which the error table
  // refuses.
  EXPECT_EQ(s[2].text, "");

  // Glyphs and \x01 are the same byte; pad fills to the field width.
  std::string said = "Say \"hi\" \\ \x01\x01";
  // Written as 0x07 in the script: coordinates take hexadecimal as well as decimal.
  EXPECT_EQ(s[3].x, 7);
  EXPECT_EQ(s[3].attr, 8);
  // The unpadded text is 13 bytes, so pad adds 54 blanks to reach 67. The glyph counts as one byte
  // by then, so padding has to come after the conversion to CP437. The quoted word in the trailing
  // comment must not show up as a second text.
  EXPECT_EQ(s[3].text, said + std::string(67 - said.size(), ' '));

  EXPECT_EQ(s[4].kind, StatementKind::Wait);
  EXPECT_EQ(s[5].kind, StatementKind::Mark);
  EXPECT_EQ(s[6].kind, StatementKind::Probe);
  EXPECT_EQ(s[6].text, "MAIN.EXE");
  EXPECT_EQ(s[7].kind, StatementKind::Search);
  EXPECT_EQ(s[7].attr, 0x3F);
  // pad never cuts a longer text.
  EXPECT_EQ(s[8].kind, StatementKind::Confirm);
  // The 70 characters are already past the 67 that pad fills to, so nothing is added either.
  EXPECT_EQ(s[8].text, std::string(70, 'c'));
  EXPECT_EQ(s[9].kind, StatementKind::Ask);
  EXPECT_EQ(s[9].attr, 0x5C);
  // The tilde stays as written, since the parser does not expand it. The accented letter becomes
  // the single CP437 byte 0x80.
  EXPECT_EQ(s[9].defaultDir, "~/\x80 x");

  EXPECT_EQ(s[10].kind, StatementKind::File);
  EXPECT_EQ(s[10].path, "data/a b.txt");
  EXPECT_EQ(s[10].text, "README.TXT");
  // A kind given as one character stands for its own code; the next file statement gives it as a
  // number instead.
  EXPECT_EQ(s[10].fileKind, 'A');
  ASSERT_TRUE(s[10].hasStamp);
  // Odd seconds go down to even.
  EXPECT_EQ(s[10].stamp.time, 0x0E40);
  // Both halves are in the packed DOS form. The date is (1997 - 1980) << 9 | 2 << 5 | 1 = 0x2241.
  // The time is 1 << 11 | 50 << 5 | 0 = 0x0E40; its lowest field counts steps of two seconds, so
  // second 1 becomes 0.
  EXPECT_EQ(s[10].stamp.date, 0x2241);
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the A would be read as part of the number.
  EXPECT_EQ(s[11].text,
            "\x80"
            "A");
  EXPECT_EQ(s[11].fileKind, 0x7F);
  // The statement before had a stamp; this one must not inherit it.
  EXPECT_FALSE(s[11].hasStamp);
  EXPECT_EQ(s[12].kind, StatementKind::FileIfMissing);
  EXPECT_EQ(s[13].kind, StatementKind::Run);
  EXPECT_EQ(s[13].text, "SETUP -x");
  // DEST is optional, in CP437, and always ends in '/'.
  EXPECT_EQ(s[14].kind, StatementKind::Tree);
  EXPECT_EQ(s[14].path, "root");
  // Without a DEST the text stays empty and gets no '/', so the closing slash is there only when a
  // destination was given.
  EXPECT_EQ(s[14].text, "");
  EXPECT_EQ(s[15].kind, StatementKind::TreeIfMissing);
  EXPECT_EQ(s[15].path, "root dir");
  EXPECT_EQ(s[15].text, "opt/\x80/");
  EXPECT_TRUE(s[15].hasStamp);
  EXPECT_EQ(s[16].kind, StatementKind::License);
  EXPECT_EQ(s[16].path, "doc/COPYING");
  EXPECT_EQ(s[16].pathPos.line, 18);
  // "license" and a blank take 8 columns, so the opening quote is at 9.
  EXPECT_EQ(s[16].pathPos.column, 9);
  // The widest bar from column 2: 73 cells and " 100%" end at column 79.
  EXPECT_EQ(s[17].kind, StatementKind::Progress);
  EXPECT_EQ(s[17].x, 2);
  EXPECT_EQ(s[17].y, 20);
  EXPECT_EQ(s[17].attr, 0x1E);
  // The limit is 80 - X - 5, which is 73 for X 2. The same sum gives the 75 for X 0 and the 5 for
  // X 70 in the error table.
  EXPECT_EQ(s[17].width, 73);
  // The longest log name, in CP437.
  EXPECT_EQ(s[18].kind, StatementKind::LogName);
  // One letter, the 9 characters of " product-" and 70 more make exactly 80, the most that fit. In
  // UTF-8 the name is 81 bytes, so a limit counted on the source bytes would wrongly refuse it.
  EXPECT_EQ(s[18].text, "\x80 product-" + std::string(70, 'n'));
  // MAIN.EXE is within the 12 characters of a probe name, so even the probe statement leaves no
  // warning.
  EXPECT_TRUE(script.warnings.empty());
}

// A warning does not make the parse fail: ParseScript returns true and the message is found in the
// script's own list, not in the error argument.
TEST(ScriptParse, Warnings) {
  ParsedScript script;
  ScriptMessage error;
  // A name with '/' is no warning here: the build knows whether the
  // installer will make its directories.
  ASSERT_TRUE(ParseScript("probe \"LONGERNAME.EXE\"\nfile \"a\" \"docs/a.txt\"\n", script, error));
  // Exactly one also proves that docs/a.txt on the second line gave none. The ASSERT guards the
  // access to the first element below.
  ASSERT_EQ(script.warnings.size(), 1u);
  // LONGERNAME.EXE has 14 characters, two more than are used. Warnings share the error format,
  // with the column at the opening quote.
  EXPECT_EQ(FormatScriptMessage("t.zds", script.warnings[0]),
            "t.zds:1:7: probe name longer than 12 characters: the installer uses the first 12");
}

}  // namespace

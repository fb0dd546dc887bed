// The install log's lines: every entry written reads back the same, any
// name included (every byte but '/' and NUL, quotes, backslashes, UTF-8 and
// bytes that are not); a line the writer would not write is refused with
// its reason, a path that leaves the target above all; a log is read whole
// or refused whole; and the entries of several logs merge to what stands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/install_log.h"
#include "tests/support/table_rows.h"

namespace {

// The string is cut to the byte count FormatLogEntry returns, so the buffer needs no closing NUL.
// A count of 0 gives an empty string; the round-trip test asserts against that before it computes
// text.size() - 1, which would wrap.
std::string Line(const LogEntry& e) {
  char out[LogMaxLine];
  size_t n = FormatLogEntry(e, out, sizeof out);
  return std::string(out, n);
}

// The entry borrows its texts: path and target are only pointers into the caller's strings, with
// the lengths beside them. A non-empty string passed here must therefore outlive the entry and
// stay unchanged, which is why the tests keep names and targets in named variables or in a static
// table.
LogEntry Entry(LogKind kind, const std::string& path, const std::string& target = "") {
  LogEntry e;
  e.kind = kind;
  e.path = reinterpret_cast<const uint8_t*>(path.data());
  e.pathLength = static_cast<int>(path.size());
  e.target = reinterpret_cast<const uint8_t*>(target.data());
  e.targetLength = static_cast<int>(target.size());
  return e;
}

std::string PathOf(const LogEntry& e) {
  return std::string(reinterpret_cast<const char*>(e.path), static_cast<size_t>(e.pathLength));
}

// Parses one line (given with its '\n').
bool Parse(const std::string& text, LogLine& line, std::vector<uint8_t>& scratch,
           const char*& why) {
  // The scratch buffer belongs to the caller and has one byte more than the text, so its data() is
  // a real address even for an empty line. The tests read the parsed texts after this function has
  // returned and body is gone, so scratch has to live as long as line is used.
  scratch.assign(text.size() + 1, 0);
  // Cuts one character, and only when it is a newline: the nine characters of kept "a" with its
  // newline become eight, while the refused rows, which have none, pass unchanged. The empty()
  // test stands first because back() on an empty string is undefined.
  std::string body = text.substr(0, text.size() - (text.empty() || text.back() != '\n' ? 0 : 1));
  return ParseLogLine(body.data(), body.size(), scratch.data(), line, why);
}

TEST(InstallLog, EveryEntryReadsBackAsWritten) {
  std::string odd;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop. The
  // values 1 to 255 without '/' make 254 bytes, so the substr below takes the whole string.
  for (int c = 1; c < 256; ++c)
    if (c != '/') odd += static_cast<char>(c);
  const std::string names[] = {
      "app/README.TXT",           "a b/\"quoted\" and \\back\\slashed",
      "caf\xC3\xA9/\xE2\x96\x91",  // UTF-8 stays as it is
      "bad\xFF\xC3/x\x80",         // bytes that are no UTF-8
      odd.substr(0, 255),          // a step of 255 bytes
      "\x01\x1b[31m\x07/\x7f",     // control codes
  };
  for (const std::string& name : names) {
    // Every name goes through all four kinds, so the quoting of paths is tried in each form of
    // line and not only for files.
    for (LogKind kind : {LogKind::File, LogKind::Link, LogKind::Directory, LogKind::Kept}) {
      // A link's target may do what a path may not: lead upwards with "../" and end in a newline.
      // It is a named variable because Entry keeps only a pointer into it.
      const std::string target = kind == LogKind::Link ? "../" + name + "\n" : "";
      LogEntry e = Entry(kind, name, target);
      // The mode -1 means that the entry has none, as for links and kept files. The leading 0
      // makes 0751 octal, the base the log writes modes in.
      e.mode = kind == LogKind::Kept || kind == LogKind::Link ? -1 : 0751;
      if (kind == LogKind::File) {
        // The largest value 64 bits hold, 2^64 - 1, must survive; one more is refused as too large
        // in the table below.
        e.size = 18446744073709551615ull;
        // The hash starts with a zero digit on purpose. The parser wants exactly 16 hex digits, so
        // a writer that dropped leading zeros would produce a line that cannot be read back.
        e.hash = 0x0123456789abcdefull;
        e.replaced = true;
      }
      if (kind == LogKind::Link) e.replaced = true;
      std::string text = Line(e);
      ASSERT_FALSE(text.empty());
      // find gives the first newline, so finding it at the last position proves that there is just
      // one. The newline inside a link's target and the byte 0x0A in the odd name must thus have
      // been escaped.
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
      // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
      // count as below 0x20. Bytes from 0x80 up may stand in the line as they are.
      for (char c : text.substr(0, text.size() - 1))
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << "raw control: " << text;
      LogLine line;
      std::vector<uint8_t> scratch;
      const char* why = nullptr;
      ASSERT_TRUE(Parse(text, line, scratch, why)) << why << ": " << text;
      ASSERT_EQ(line.kind, LogLineKind::Entry);
      const LogEntry& back = line.entry;
      EXPECT_EQ(back.kind, e.kind);
      EXPECT_EQ(PathOf(back), name);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.target),
                            static_cast<size_t>(back.targetLength)),
                std::string(reinterpret_cast<const char*>(e.target),
                            static_cast<size_t>(e.targetLength)));
      EXPECT_EQ(back.mode, kind == LogKind::File || kind == LogKind::Directory ? 0751 : -1);
      // For kinds other than File, size and hash were left at their defaults, so this also checks
      // that a line without these fields reads back with the same defaults.
      EXPECT_EQ(back.size, e.size);
      EXPECT_EQ(back.hash, e.hash);
      EXPECT_EQ(back.replaced, e.replaced);
    }
  }
}

// Formats a header, compares it with the exact text, then parses that text again; the complete
// line goes the same way. The fixed text pins the format itself, which a round trip alone would
// not notice changing on both sides.
TEST(InstallLog, TheHeaderAndTheCompleteLineReadBack) {
  LogHeader h;
  std::string name = "setup \"1\".run", version = "1.1.0";
  h.installer = reinterpret_cast<const uint8_t*>(name.data());
  h.installerLength = static_cast<int>(name.size());
  h.version = reinterpret_cast<const uint8_t*>(version.data());
  h.versionLength = static_cast<int>(version.size());
  std::snprintf(h.started, sizeof h.started, "2026-05-03T10:00:00Z");
  char out[512];
  // Both constructor arguments are evaluated before the constructor copies anything, so the buffer
  // is filled by then, whichever argument comes first. The copy also lets the complete line reuse
  // the same buffer later.
  std::string text(out, FormatLogHeader(h, out, sizeof out));
  EXPECT_EQ(text,
            "zendrak-install-log 1 installer \"setup \\\"1\\\".run\" zendrak \"1.1.0\" started "
            "2026-05-03T10:00:00Z\n");
  LogLine line;
  std::vector<uint8_t> scratch;
  const char* why = nullptr;
  ASSERT_TRUE(Parse(text, line, scratch, why)) << why;
  ASSERT_EQ(line.kind, LogLineKind::Header);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.header.installer),
                        static_cast<size_t>(line.header.installerLength)),
            name);
  EXPECT_STREQ(line.header.started, "2026-05-03T10:00:00Z");
  text = std::string(out, FormatLogComplete("2026-05-03T10:00:02Z", out, sizeof out));
  ASSERT_TRUE(Parse(text, line, scratch, why)) << why;
  EXPECT_EQ(line.kind, LogLineKind::Complete);
  EXPECT_STREQ(line.completed, "2026-05-03T10:00:02Z");
  // The whole line takes 30 bytes: the word and a blank, 20 for the time and the newline. With
  // room for 10 the result must be 0 and not the length of a cut piece, which a caller would write
  // as a broken line.
  EXPECT_EQ(FormatLogComplete("2026-05-03T10:00:02Z", out, 10), 0u) << "no room: nothing";
}

struct RefusedRow {
  const char* label;
  const char* line;
  const char* why;
};

// GoogleTest finds this overload by the argument's type and prints the label in its messages;
// without it a failing row would be shown as raw bytes of the struct.
void PrintTo(const RefusedRow& r, std::ostream* os) { *os << r.label; }

class InstallLogRefuses : public testing::TestWithParam<RefusedRow> {};

TEST_P(InstallLogRefuses, ALineTheWriterWouldNotWrite) {
  const RefusedRow& r = GetParam();
  LogLine line;
  std::vector<uint8_t> scratch;
  const char* why = nullptr;
  // The row's C string ends at its first NUL when it becomes a std::string, so a zero byte can
  // only be tested as the escape \x00 and not as a raw byte.
  EXPECT_FALSE(Parse(r.line, line, scratch, why)) << r.line;
  // Compares the characters, not the pointers. As why starts as null, a refusal that gives no
  // reason fails here too.
  EXPECT_STREQ(why, r.why);
}

// Each row pins the exact reason, so a row should break the one rule it is about. Path rules apply
// to the decoded text: a\x2f.. holds no slash in the line, yet decodes to a/.. and is refused for
// its ".." step. In the source the backslash of such an escape is doubled, so that the parser sees
// it and not the C++ compiler.
const RefusedRow RefusedRows[] = {
    {"a .. step", "kept \"a/../../etc/passwd\"",
     "a path leads out of the target directory (\"..\")"},
    {"a .. path", "file 0644 1 0123456789abcdef new \"..\"",
     "a path leads out of the target directory (\"..\")"},
    {"an absolute path", "file 0644 1 0123456789abcdef new \"/etc/passwd\"", "a path is absolute"},
    {"an empty path", "kept \"\"", "a path is empty"},
    {"an empty step", "kept \"a//b\"", "a path has an empty step"},
    {"a dot step", "kept \"a/./b\"", "a path has a \".\" step"},
    {"a slash at the end", "directory 0755 made \"a/\"", "a path ends in '/'"},
    {"the logs' directory", "kept \".zendrak/other.log\"",
     "a path lies in the logs' own directory .zendrak"},
    {"a zero byte", "kept \"a\\x00b\"", "a path holds a zero byte"},
    {"an escaped slash that leads out", "kept \"a\\x2f..\"",
     "a path leads out of the target directory (\"..\")"},
    {"a step over 255 bytes",
     "kept "
     "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"",
     "a step of a path is longer than 255 bytes"},
    {"an unknown kind", "fifo \"a\"", "the line is no line of an install log"},
    {"a mode of three digits", "file 644 1 0123456789abcdef new \"a\"",
     "a mode is not four octal digits"},
    {"a mode with an 8", "directory 0758 made \"a\"", "a mode is not four octal digits"},
    {"a short hash", "file 0644 1 0123456789abcde new \"a\"", "a hash is not 16 hex digits"},
    {"an upper-case hash", "file 0644 1 0123456789ABCDEF new \"a\"", "a hash is not 16 hex digits"},
    {"a size with a sign", "file 0644 -1 0123456789abcdef new \"a\"", "a size is not a number"},
    {"a size of 2^64", "file 0644 18446744073709551616 0123456789abcdef new \"a\"",
     "a size is too large"},
    {"neither new nor replaced", "link old \"a\" -> \"b\"", "an entry is neither new nor replaced"},
    {"a link without a target", "link new \"a\" -> \"\"",
     "a link's target is empty or holds a zero byte"},
    {"two blanks", "kept  \"a\"", "a quoted text is missing"},
    {"a field too many", "kept \"a\" \"b\"", "the line goes on past its last field"},
    {"a quote that does not end", "kept \"a", "a quoted text does not end"},
    {"a raw control code", "kept \"a\tb\"", "a control code stands unescaped in a text"},
    {"an unknown escape", "kept \"a\\nb\"", "an escape is not \\\", \\\\ or \\xNN"},
    {"a version of the future",
     "zendrak-install-log 2 installer \"s\" zendrak \"9\" started 2026-05-03T10:00:00Z",
     "the log is of another version than this zendrak reads (1)"},
    {"a time of another shape",
     "zendrak-install-log 1 installer \"s\" zendrak \"1\" started 2026-05-03 10:00:00",
     "a time is not YYYY-MM-DDTHH:MM:SSZ"},
    {"an installer name with a slash",
     "zendrak-install-log 1 installer \"../s\" zendrak \"1\" started 2026-05-03T10:00:00Z",
     "the installer's name is empty or holds a '/' or a zero byte"},
    {"an empty line", "", "the line is no line of an install log"},
};

INSTANTIATE_TEST_SUITE_P(Rows, InstallLogRefuses, testing::ValuesIn(RefusedRows),
                         NamedBy(&RefusedRow::label));

const char Head[] =
    "zendrak-install-log 1 installer \"s\" zendrak \"1\" started 2026-05-03T10:00:00Z\n";

struct Read {
  bool ok = false;
  LogReading reading;
  std::vector<std::string> paths;
};

Read ReadLog(const std::string& bytes, bool partial) {
  Read r;
  // This buffer dies with the function. The callback therefore copies each path into a string of
  // its own, and after the return the tests use only the reason, the counts and the complete flag
  // of the reading.
  std::vector<uint8_t> scratch(bytes.size() + 1);
  r.ok = ReadInstallLog(
      bytes.data(), bytes.size(), partial, scratch.data(), r.reading,
      [](const LogEntry& e, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(PathOf(e));
      },
      &r.paths);
  return r;
}

TEST(InstallLog, ACompleteLogEndsInItsCompleteLine) {
  Read r =
      ReadLog(std::string(Head) + "kept \"a\"\nkept \"b\"\ncomplete 2026-05-03T10:00:01Z\n", false);
  ASSERT_TRUE(r.ok) << r.reading.why;
  EXPECT_TRUE(r.reading.complete);
  EXPECT_EQ(r.paths, (std::vector<std::string>{"a", "b"}));

  // With partial false, sound entries are not enough: without the complete line the log is
  // refused.
  r = ReadLog(std::string(Head) + "kept \"a\"\n", false);
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reading.why, "the log has no complete line");
  r = ReadLog(std::string(Head) + "complete 2026-05-03T10:00:01Z\nkept \"a\"\n", false);
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reading.why, "a line follows the complete line");
  EXPECT_EQ(r.reading.lineNumber, 3u);
  // All characters of the complete line are there, only its newline is not. That alone makes it a
  // cut line, since nothing proves that the writer got to its end.
  r = ReadLog(std::string(Head) + "kept \"a\"\ncomplete 2026-05-03T10:00:01Z", false);
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reading.why, "the last line is cut short");
}

TEST(InstallLog, OneBadLineRefusesTheWholeLog) {
  Read r = ReadLog(std::string(Head) + "kept \"a\"\nkept \"../b\"\nkept \"c\"\n", true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reading.lineNumber, 3u);
  r = ReadLog("kept \"a\"\n" + std::string(Head), true);
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reading.why, "the first line is no header of an install log");
  r = ReadLog("", true);
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.reading.why, "the log is empty");
}

// What a stopped install leaves: runs behind runs, the last line cut by a
// full disk.
TEST(InstallLog, APartialLogMayHoldSeveralRunsAndACutLine) {
  // The second header starts run 2 in place of being refused as a stray line. The last entry has
  // no newline, so it is dropped without an error and c is not among the paths.
  Read r = ReadLog(std::string(Head) + "kept \"a\"\n" + Head + "kept \"b\"\nkept \"c", true);
  ASSERT_TRUE(r.ok) << r.reading.why;
  EXPECT_FALSE(r.reading.complete);
  EXPECT_EQ(r.reading.runs, 2);
  EXPECT_EQ(r.paths, (std::vector<std::string>{"a", "b"}));
}

// The two lists run in parallel: stands[i] says whether entries[i] is still in force after the
// merge, so they must have the same length.
struct MergeRow {
  const char* label;
  std::vector<std::pair<LogKind, std::string>> entries;  // older first
  std::vector<bool> stands;
};

void PrintTo(const MergeRow& r, std::ostream* os) { *os << r.label; }

class InstallLogMerge : public testing::TestWithParam<MergeRow> {};

TEST_P(InstallLogMerge, LeavesTheEntriesThatStand) {
  const MergeRow& row = GetParam();
  std::vector<LogEntry> entries;
  // The binding is a reference, so each entry points into the strings of the row itself. A copy
  // would die at the end of its turn and leave the entry pointing at nothing.
  for (const auto& [kind, path] : row.entries) entries.push_back(Entry(kind, path));
  // Slots and flags are sized for these rows, of which the longest has eight entries. A row of
  // more than 16 would write past the stands array, so both sizes must grow with it.
  std::vector<uint32_t> slots(16);
  bool stands[16];
  MergeLogEntries(entries.data(), static_cast<uint32_t>(entries.size()), slots.data(),
                  static_cast<uint32_t>(slots.size()), stands);
  // Only the flags of entries that exist are compared; the rest of the array is never set.
  std::vector<bool> got(stands, stands + entries.size());
  EXPECT_EQ(got, row.stands);
}

// For each path the last entry that is not Kept stands, and a Kept one never does. So file, kept
// leaves {true, false}, while directory, kept, link leaves only the link. In the last row, path 1
// comes first and eighth, and the six other paths between them must not hide that they are the
// same.
const MergeRow MergeRows[] = {
    {"the last of a path stands",
     {{LogKind::File, "a"}, {LogKind::File, "b"}, {LogKind::File, "a"}},
     {false, true, true}},
    {"kept leaves the earlier file", {{LogKind::File, "a"}, {LogKind::Kept, "a"}}, {true, false}},
    {"kept alone is nobody's", {{LogKind::Kept, "a"}}, {false}},
    {"a file after a kept stands", {{LogKind::Kept, "a"}, {LogKind::File, "a"}}, {false, true}},
    {"a kind that changed",
     {{LogKind::Directory, "a"}, {LogKind::Kept, "a"}, {LogKind::Link, "a"}},
     {false, false, true}},
    {"many paths in one slot chain",
     {{LogKind::File, "1"},
      {LogKind::File, "2"},
      {LogKind::File, "3"},
      {LogKind::File, "4"},
      {LogKind::File, "5"},
      {LogKind::File, "6"},
      {LogKind::File, "7"},
      {LogKind::File, "1"}},
     {false, true, true, true, true, true, true, true}},
};

INSTANTIATE_TEST_SUITE_P(Rows, InstallLogMerge, testing::ValuesIn(MergeRows),
                         NamedBy(&MergeRow::label));

// A run again replaces the files the run before wrote: what the installer
// replaced is what the first of its runs found there.
TEST(InstallLog, AMergedEntryKeepsWhatTheFirstRunReplaced) {
  // The entries point into these.
  const std::string a = "a", b = "b", c = "c";
  // Three pairs of older and newer: 0 and 2 for a, 1 and 3 for b, 4 and 5 for c. The flags below
  // differ only in the older entry, since each newer one says that it replaced something.
  std::vector<LogEntry> entries = {Entry(LogKind::File, a),      Entry(LogKind::File, b),
                                   Entry(LogKind::File, a),      Entry(LogKind::File, b),
                                   Entry(LogKind::Directory, c), Entry(LogKind::File, c)};
  entries[1].replaced = true;
  entries[2].replaced = true;
  entries[3].replaced = true;
  entries[5].replaced = true;
  std::vector<uint32_t> slots(16);
  bool stands[6];
  // The merge also writes to the entries: the one that stands takes over replaced from the oldest
  // of its path. Entry 2 goes from true to false because entry 0 was new, while entry 3 stays true
  // because entry 1 had replaced a file.
  MergeLogEntries(entries.data(), 6, slots.data(), 16, stands);
  EXPECT_TRUE(stands[2] && stands[3] && stands[5]);
  EXPECT_FALSE(entries[2].replaced) << "the first run wrote it new";
  EXPECT_TRUE(entries[3].replaced) << "the first run replaced a file of the user's";
  EXPECT_TRUE(entries[5].replaced) << "a file over a directory of its own is its own";
}

}  // namespace

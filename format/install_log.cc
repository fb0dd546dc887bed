/*
 * Writes and parses the lines of an install log, reads whole logs, and merges their entries into
 * what still stands. The Format functions build a line through Out, and ParseLogLine takes one
 * apart through Fields, a cursor that consumes one field after another and keeps the reason when
 * one does not fit; the two sides must stay in step. ReadLogLine adds the rules between lines and
 * counts in LogReading: BeginLogReading comes first, EndLogReading last, and ReadInstallLog runs
 * that sequence for a log in memory. MergeLogEntries then fills a hash table of paths, which
 * FindLogEntry searches.
 */
#include "format/install_log.h"

#include <cstring>

#include "format/xxh64.h"
#include "text/cp437.h"
#include "text/format_text.h"

namespace {

const char Magic[] = "zendrak-install-log";
// Lower case matters: Fields::Hash takes no upper-case digits, so a hash written with others would
// not read back.
const char Hex[] = "0123456789abcdef";

// --- Writing -----------------------------------------------------------------

struct Out {
  // A bounded writer over the caller's buffer. Once a byte does not fit, `full` stays set and n
  // stays at cap, so the many Put calls need no check of their own and Done judges the line once.
  char* p = nullptr;
  size_t cap = 0;
  size_t n = 0;
  bool full = false;
  void Put(char c) {
    if (n < cap)
      p[n++] = c;
    else
      full = true;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  void Put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(text[i]);
  }
};

// Goes through the text by whole UTF-8 sequences, not by bytes, so a valid multi-byte character is
// copied as it is. A byte that starts none is escaped alone and the scan resumes at the next one:
// a lone 0xE9 becomes \xe9, a tab \x09.
void PutQuoted(Out& o, const uint8_t* text, int length) {
  o.Put('"');
  for (int i = 0; i < length;) {
    uint8_t c = text[i];
    if (c == '"' || c == '\\') {
      o.Put('\\');
      o.Put(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      o.Put(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t u;
    int n = c >= 0x80 ? DecodeUtf8(text + i, static_cast<size_t>(length - i), u) : 0;
    if (n > 0) {
      o.Put(reinterpret_cast<const char*>(text + i), static_cast<size_t>(n));
      i += n;
      continue;
    }
    char escape[4] = {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
    o.Put(escape, sizeof escape);
    ++i;
  }
  o.Put('"');
}

void PutNumber(Out& o, uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 bytes hold any number with its terminator.
  char digits[24];
  int n = FormatText(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  o.Put(digits, static_cast<size_t>(n));
}

void PutMode(Out& o, int mode) {
  if (mode < 0) {
    o.Put('-');
    return;
  }
  // Three bits to a digit behind a fixed 0: 493 gives 7, 5 and 5, so "0755". Bits above 0777 are
  // dropped.
  char digits[4] = {'0', static_cast<char>('0' + ((mode >> 6) & 7)),
                    static_cast<char>('0' + ((mode >> 3) & 7)),
                    static_cast<char>('0' + (mode & 7))};
  o.Put(digits, sizeof digits);
}

size_t Done(Out& o) {
  // The newline counts against the capacity too: a line that fits without it still returns 0.
  o.Put('\n');
  return o.full ? 0 : o.n;
}

// --- Reading -----------------------------------------------------------------

struct Fields {
  // A cursor over one line. A method that returns false may leave p inside the field, so a caller
  // gives up the line then; Word alone can be tried again, since it moves p only on a match.
  const char* p;
  const char* end;
  uint8_t* scratch;
  const char* why = nullptr;

  bool Fail(const char* reason) {
    // The first reason stays, so a later failure cannot hide the one that came first.
    if (why == nullptr) why = reason;
    return false;
  }
  bool AtEnd() const { return p == end; }
  // The blank between two fields.
  bool Blank() {
    if (p == end || *p != ' ') return Fail("the fields of the line are not one blank apart");
    ++p;
    return true;
  }
  bool Word(const char* word) {
    size_t n = std::strlen(word);
    // The length is compared first, so memcmp stays inside the line. The word must end at a blank
    // or at the line's end: "newer" does not match "new".
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0 ||
        (p + n != end && p[n] != ' '))
      return false;
    p += n;
    return true;
  }
  bool Expect(const char* word) {
    return Word(word) || Fail("the line is not as the log writes it");
  }
  // A quoted text, decoded into the scratch.
  bool Quoted(const uint8_t*& text, int& length, int maxLength) {
    if (p == end || *p != '"') return Fail("a quoted text is missing");
    ++p;
    // Texts of one line lie one behind the other in the scratch, since `scratch` moves on with
    // each byte stored. Each stored byte uses up at least one byte of the line, which is why
    // scratch as long as the line is enough for a path and a target together.
    uint8_t* start = scratch;
    for (;;) {
      if (p == end) return Fail("a quoted text does not end");
      char c = *p++;
      if (c == '"') break;
      uint8_t byte = static_cast<uint8_t>(c);
      // Tested on the raw byte, before an escape is decoded: \x0a may bring a newline into a text,
      // a bare control byte may not.
      if (byte < 0x20 || byte == 0x7F) return Fail("a control code stands unescaped in a text");
      if (c == '\\') {
        if (p == end) return Fail("a quoted text does not end");
        char e = *p++;
        if (e == '"' || e == '\\') {
          byte = static_cast<uint8_t>(e);
        } else if (e == 'x' && end - p >= 2) {
          int hi = HexDigit(p[0]), lo = HexDigit(p[1]);
          if (hi < 0 || lo < 0) return Fail("an escape is not \\xNN");
          byte = static_cast<uint8_t>(hi << 4 | lo);
          p += 2;
        } else {
          return Fail("an escape is not \\\", \\\\ or \\xNN");
        }
      }
      // Tested before the store, so a text of exactly maxLength bytes passes and one more byte is
      // refused.
      if (scratch - start == maxLength) return Fail("a text is longer than the log allows");
      *scratch++ = byte;
    }
    text = start;
    length = static_cast<int>(scratch - start);
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool Mode(int& mode) {
    if (p != end && *p == '-') {
      ++p;
      mode = -1;
      return true;
    }
    if (end - p < 4 || p[0] != '0') return Fail("a mode is not four octal digits");
    mode = 0;
    for (int i = 1; i < 4; ++i) {
      if (p[i] < '0' || p[i] > '7') return Fail("a mode is not four octal digits");
      mode = mode * 8 + (p[i] - '0');
    }
    p += 4;
    return true;
  }
  bool Number(uint64_t& value) {
    const char* start = p;
    value = 0;
    while (p != end && *p >= '0' && *p <= '9') {
      uint64_t digit = static_cast<uint64_t>(*p++ - '0');
      // Asks whether value * 10 + digit would pass the maximum without computing it. With value
      // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes; for a digit 6 the bound
      // drops to 1844674407370955160 and the number is refused.
      if (value > (UINT64_MAX - digit) / 10) return Fail("a size is too large");
      value = value * 10 + digit;
    }
    // No digits at all, or a leading zero: "0" is a number, "" and "007" are not. Each size so has
    // one spelling.
    if (p == start || (*start == '0' && p - start > 1)) return Fail("a size is not a number");
    return true;
  }
  bool Hash(uint64_t& value, bool& known) {
    // At the line's end `known` is true, which leads to the length check below and its reason
    // instead of reading *p.
    known = p == end || *p != '-';
    if (!known) {
      ++p;
      value = 0;
      return true;
    }
    if (end - p < 16) return Fail("a hash is not 16 hex digits");
    value = 0;
    for (int i = 0; i < 16; ++i) {
      char c = p[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return Fail("a hash is not 16 hex digits");
      value = value << 4 | static_cast<uint64_t>(d);
    }
    p += 16;
    return true;
  }
  bool Time(char out[LogTimeLength + 1]) {
    // YYYY-MM-DDTHH:MM:SSZ
    static const char Shape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (end - p < LogTimeLength) return Fail("a time is not YYYY-MM-DDTHH:MM:SSZ");
    for (int i = 0; i < LogTimeLength; ++i) {
      bool digit = p[i] >= '0' && p[i] <= '9';
      // Only the shape is compared, position by position; whether the digits make a real date is
      // not judged.
      if (Shape[i] == 'd' ? !digit : p[i] != Shape[i])
        return Fail("a time is not YYYY-MM-DDTHH:MM:SSZ");
    }
    std::memcpy(out, p, LogTimeLength);
    out[LogTimeLength] = '\0';
    p += LogTimeLength;
    return true;
  }
  bool Replaced(bool& replaced) {
    if (Word("new")) {
      replaced = false;
      return true;
    }
    if (Word("replaced")) {
      replaced = true;
      return true;
    }
    return Fail("an entry is neither new nor replaced");
  }
  // A path the install made: relative, inside the target directory, not
  // the log's own directory.
  bool Path(LogEntry& e) {
    if (!Quoted(e.path, e.pathLength, LogMaxPath)) return false;
    const uint8_t* s = e.path;
    int n = e.pathLength;
    if (n == 0) return Fail("a path is empty");
    if (s[0] == '/') return Fail("a path is absolute");
    if (std::memchr(s, 0, static_cast<size_t>(n))) return Fail("a path holds a zero byte");
    // One round for each step between slashes, i at its start and j at the slash or the end.
    // "app/../x" has the steps "app", ".." and "x" and fails at the second.
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && s[j] != '/') ++j;
      int step = j - i;
      if (step == 0) return Fail("a path has an empty step");
      if (step == 1 && s[i] == '.') return Fail("a path has a \".\" step");
      if (step == 2 && s[i] == '.' && s[i + 1] == '.')
        return Fail("a path leads out of the target directory (\"..\")");
      if (step > 255) return Fail("a step of a path is longer than 255 bytes");
      // Only a whole first step counts: "app/.zendrak" and ".zendrak2" are allowed.
      if (i == 0 && step == 8 && std::memcmp(s, ".zendrak", 8) == 0)
        return Fail("a path lies in the logs' own directory .zendrak");
      // A last slash needs its own test: i would become n and end the loop before the empty step
      // behind the slash is seen.
      if (j == n - 1) return Fail("a path ends in '/'");
      i = j + 1;
    }
    return true;
  }
};

// The first word chooses the kind and with it the order of the fields, which must match
// FormatLogEntry. The && chains stop at the first field that fails, so its reason is the one
// reported.
bool Entry(Fields& f, LogEntry& e) {
  e = LogEntry{};
  if (f.Word("file")) {
    e.kind = LogKind::File;
    return f.Blank() && f.Mode(e.mode) && f.Blank() && f.Number(e.size) && f.Blank() &&
           f.Hash(e.hash, e.hashKnown) && f.Blank() && f.Replaced(e.replaced) && f.Blank() &&
           f.Path(e);
  }
  if (f.Word("link")) {
    e.kind = LogKind::Link;
    if (!(f.Blank() && f.Replaced(e.replaced) && f.Blank() && f.Path(e) && f.Blank() &&
          f.Expect("->") && f.Blank() && f.Quoted(e.target, e.targetLength, LogMaxPath - 1)))
      return false;
    if (e.targetLength == 0 || std::memchr(e.target, 0, static_cast<size_t>(e.targetLength)))
      return f.Fail("a link's target is empty or holds a zero byte");
    return true;
  }
  if (f.Word("directory")) {
    e.kind = LogKind::Directory;
    return f.Blank() && f.Mode(e.mode) && f.Blank() && f.Expect("made") && f.Blank() && f.Path(e);
  }
  if (f.Word("kept")) {
    e.kind = LogKind::Kept;
    return f.Blank() && f.Path(e);
  }
  return f.Fail("the line is no line of an install log");
}

bool Header(Fields& f, LogHeader& h) {
  if (!f.Blank()) return false;
  // Word wants the whole word, so a version "10" is refused here and not read as 1 with something
  // behind it.
  if (!f.Word("1")) return f.Fail("the log is of another version than this zendrak reads (1)");
  if (!(f.Blank() && f.Expect("installer") && f.Blank() &&
        f.Quoted(h.installer, h.installerLength, 255) && f.Blank() && f.Expect("zendrak") &&
        f.Blank() && f.Quoted(h.version, h.versionLength, 32) && f.Blank() && f.Expect("started") &&
        f.Blank() && f.Time(h.started)))
    return false;
  // The name is the NAME of NAME.log, so a '/' in it would lead to another directory.
  if (h.installerLength == 0 ||
      std::memchr(h.installer, '/', static_cast<size_t>(h.installerLength)) ||
      std::memchr(h.installer, 0, static_cast<size_t>(h.installerLength)))
    return f.Fail("the installer's name is empty or holds a '/' or a zero byte");
  return true;
}

uint32_t SlotOf(const LogEntry& e, uint32_t slotCount) {
  // The mask stands in for a modulo and needs slotCount to be a power of two: with 8 slots it
  // keeps the low three bits, 0 to 7.
  return static_cast<uint32_t>(Xxh64(e.path, static_cast<size_t>(e.pathLength))) & (slotCount - 1);
}

bool SamePath(const LogEntry& a, const LogEntry& b) {
  return a.pathLength == b.pathLength &&
         std::memcmp(a.path, b.path, static_cast<size_t>(a.pathLength)) == 0;
}

}  // namespace

bool ParseLogLine(const char* text, size_t length, uint8_t* scratch, LogLine& line,
                  const char*& why) {
  Fields f{text, text + length, nullptr};
  f.scratch = scratch;
  line = LogLine{};
  bool ok;
  // An unknown first word falls through to Entry, which refuses it.
  if (f.Word(Magic)) {
    line.kind = LogLineKind::Header;
    ok = Header(f, line.header);
  } else if (f.Word("complete")) {
    line.kind = LogLineKind::Complete;
    ok = f.Blank() && f.Time(line.completed);
  } else {
    line.kind = LogLineKind::Entry;
    ok = Entry(f, line.entry);
  }
  // Each field parser stops where its field ends, so this is what catches leftovers, even a single
  // trailing blank.
  if (ok && !f.AtEnd()) ok = f.Fail("the line goes on past its last field");
  why = f.why;
  return ok;
}

size_t FormatLogHeader(const LogHeader& header, char* out, size_t cap) {
  Out o;
  o.p = out;
  o.cap = cap;
  o.Put(Magic);
  o.Put(" 1 installer ");
  PutQuoted(o, header.installer, header.installerLength);
  o.Put(" zendrak ");
  PutQuoted(o, header.version, header.versionLength);
  o.Put(" started ");
  o.Put(header.started);
  return Done(o);
}

size_t FormatLogEntry(const LogEntry& e, char* out, size_t cap) {
  Out o;
  o.p = out;
  o.cap = cap;
  switch (e.kind) {
    case LogKind::File: {
      o.Put("file ");
      PutMode(o, e.mode);
      o.Put(' ');
      PutNumber(o, e.size);
      o.Put(' ');
      if (!e.hashKnown) o.Put('-');
      // From the top four bits down, 16 digits with the leading zeros kept, since Fields::Hash
      // wants exactly 16. With no known hash the loop does not run and the '-' stands alone.
      for (int shift = 60; shift >= 0 && e.hashKnown; shift -= 4)
        o.Put(Hex[(e.hash >> shift) & 15]);
      o.Put(e.replaced ? " replaced " : " new ");
      PutQuoted(o, e.path, e.pathLength);
      break;
    }
    case LogKind::Link:
      o.Put(e.replaced ? "link replaced " : "link new ");
      PutQuoted(o, e.path, e.pathLength);
      o.Put(" -> ");
      PutQuoted(o, e.target, e.targetLength);
      break;
    case LogKind::Directory:
      o.Put("directory ");
      PutMode(o, e.mode);
      o.Put(" made ");
      PutQuoted(o, e.path, e.pathLength);
      break;
    case LogKind::Kept:
      o.Put("kept ");
      PutQuoted(o, e.path, e.pathLength);
      break;
  }
  return Done(o);
}

size_t FormatLogComplete(const char* completed, char* out, size_t cap) {
  Out o;
  o.p = out;
  o.cap = cap;
  o.Put("complete ");
  o.Put(completed);
  return Done(o);
}

void BeginLogReading(LogReading& reading, bool partial) {
  reading = LogReading{};
  reading.partial = partial;
}

bool ReadLogLine(LogReading& reading, const char* text, size_t length, uint8_t* scratch,
                 LogLine& line) {
  // Counted before any check, so a refusal names the line that caused it.
  ++reading.lineNumber;
  if (reading.complete) {
    reading.why = "a line follows the complete line";
    return false;
  }
  const char* why = nullptr;
  if (!ParseLogLine(text, length, scratch, line, why)) {
    reading.why = why;
    return false;
  }
  // Comes after the parse, so a first line that is broken gets the parser's more exact reason.
  if (reading.lineNumber == 1 && line.kind != LogLineKind::Header) {
    reading.why = "the first line is no header of an install log";
    return false;
  }
  switch (line.kind) {
    case LogLineKind::Header:
      ++reading.runs;
      // Entries from this index on belong to the latest run: after a header, three entries and a
      // second header it is 3.
      reading.lastRunStart = reading.entries;
      break;
    case LogLineKind::Complete:
      reading.complete = true;
      break;
    case LogLineKind::Entry:
      ++reading.entries;
      break;
  }
  return true;
}

bool EndLogReading(LogReading& reading, bool cut) {
  if (cut && !reading.partial) {
    // ReadLogLine did not count the unfinished line, so it is counted here for the report to name
    // it.
    ++reading.lineNumber;
    reading.why = "the last line is cut short";
    return false;
  }
  // Only reached without one whole line, since the first line must be a header. A partial log cut
  // within its first line ends up here too.
  if (reading.runs == 0) {
    reading.lineNumber = 1;
    reading.why = "the log is empty";
    return false;
  }
  if (!reading.partial && !reading.complete) {
    reading.why = "the log has no complete line";
    return false;
  }
  return true;
}

bool ReadInstallLog(const char* bytes, size_t size, bool partial, uint8_t* scratch,
                    LogReading& reading, void (*each)(const LogEntry& entry, void* context),
                    void* context) {
  BeginLogReading(reading, partial);
  size_t pos = 0;
  while (pos < size) {
    const char* start = bytes + pos;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', size - pos));
    // What a stop on a full disk leaves: the last line cut short.
    if (newline == nullptr) return EndLogReading(reading, true);
    size_t length = static_cast<size_t>(newline - start);
    pos += length + 1;
    LogLine line;
    // A line is decoded at its own offset in the scratch, so no line overwrites another and the
    // paths of earlier entries stay valid for a caller that collects them.
    if (!ReadLogLine(reading, start, length, scratch + (start - bytes), line)) return false;
    // `each` runs as the lines are read, so entries may have been handed out before a later line
    // refuses the log. The caller must not act on them until this function has returned true.
    if (line.kind == LogLineKind::Entry) each(line.entry, context);
  }
  return EndLogReading(reading, false);
}

void MergeLogEntries(LogEntry* entries, uint32_t count, uint32_t* slots, uint32_t slotCount,
                     bool* stands) {
  // A slot holds an entry's index plus one, so 0 can mean free. Collisions go on to the next slot,
  // round the end; the search stops because the table is larger than the number of entries.
  std::memset(slots, 0, sizeof(uint32_t) * slotCount);
  for (uint32_t i = 0; i < count; ++i) {
    const LogEntry e = entries[i];
    stands[i] = false;
    uint32_t s = SlotOf(e, slotCount);
    while (slots[s] != 0 && !SamePath(entries[slots[s] - 1], e)) s = (s + 1) & (slotCount - 1);
    if (slots[s] == 0) {
      slots[s] = i + 1;
      // A Kept entry takes the slot although it does not stand, so that FindLogEntry still finds
      // its path.
      stands[i] = e.kind != LogKind::Kept;
      continue;
    }
    uint32_t earlier = slots[s] - 1;
    // Kept leaves an earlier entry of its path as it stands.
    if (e.kind == LogKind::Kept && entries[earlier].kind != LogKind::Kept) continue;
    // Earlier entries were settled the same way, so the value passes down the chain. For "a"
    // logged as file new, file replaced, then kept, entry 1 takes replaced = false and alone
    // stands, and the slot stays at 2, its index plus one.
    if (entries[earlier].kind == e.kind) entries[i].replaced = entries[earlier].replaced;
    stands[earlier] = false;
    stands[i] = e.kind != LogKind::Kept;
    slots[s] = i + 1;
  }
}

uint32_t FindLogEntry(const LogEntry* entries, const uint32_t* slots, uint32_t slotCount,
                      const uint8_t* path, int length) {
  // SlotOf and SamePath look only at the path and its length, so the other fields can keep their
  // defaults. The entries and slotCount must be those of the merge, or the search starts at other
  // slots.
  LogEntry key;
  key.path = path;
  key.pathLength = length;
  uint32_t s = SlotOf(key, slotCount);
  while (slots[s] != 0 && !SamePath(entries[slots[s] - 1], key)) s = (s + 1) & (slotCount - 1);
  return slots[s];
}

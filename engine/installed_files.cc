/*
 * Compares what an install log says was put into a target directory with what stands there now,
 * and either reports the differences or removes what is still the install's. CheckInstalled loads
 * the logs and hands them to Verify or Uninstall, which put the standing entries to the same test,
 * Look, before they decide. Uninstall takes files and links first, directories after them and the
 * log last. Messages gather in one shared line buffer until Send writes it, so one message has to
 * be sent before the next begins. The entries hold pointers, so the loaded logs must live until
 * the work is done.
 */
#include "engine/installed_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "format/json_writer.h"
#include "format/xxh64.h"
#include "platform/error_text.h"
#include "platform/installed_entries.h"
#include "platform/log_files.h"
#include "platform/own_process.h"
#include "text/cp437.h"
#include "text/format_text.h"

namespace {

// --- Lines ----------------------------------------------------------------------

char line[3 * 4096 + 4 * 4096 + 512];
// Where the next piece of text goes. Text and Name add behind it, Send sets it back to 0.
size_t lineLength = 0;

// Text that does not fit is cut, not refused. The last byte of the buffer stays free for the
// newline that Send adds without a check of its own.
void Text(const char* text) {
  size_t n = std::strlen(text);
  if (n > sizeof line - 1 - lineLength) n = sizeof line - 1 - lineLength;
  std::memcpy(line + lineLength, text, n);
  lineLength += n;
}

// The OS's bytes of a name as a terminal may be shown them: UTF-8 as it is,
// the control codes as their CP437 pictures, a byte that is no UTF-8 as '?'.
void Name(const uint8_t* p, int n) {
  // Eight bytes in reserve hold the longest UTF-8 sequence, 4 bytes, and Send's newline, so a long
  // name ends between two characters.
  for (int i = 0; i < n && lineLength + 8 < sizeof line;) {
    char32_t c;
    // The decoder is given just the bytes left in the name, so a sequence cut off at its end is
    // not read past it.
    int used = p[i] < 0x80 ? 1 : DecodeUtf8(p + i, static_cast<size_t>(n - i), c);
    if (p[i] < 0x20 || p[i] == 0x7F) {
      lineLength += static_cast<size_t>(EncodeUtf8(Cp437Glyphs[p[i]], line + lineLength));
      ++i;
    } else if (used <= 0) {
      line[lineLength++] = '?';
      ++i;
    } else {
      std::memcpy(line + lineLength, p + i, static_cast<size_t>(used));
      lineLength += static_cast<size_t>(used);
      i += used;
    }
  }
}

void Name(const char* text) {
  Name(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

// Ends the message begun with Text and Name and empties the buffer for the next one.
void Send(bool toStderr = false) {
  line[lineLength++] = '\n';
  (toStderr ? PlatformWriteStderr : PlatformWriteStdout)(line, lineLength);
  lineLength = 0;
}

// --- The logs -------------------------------------------------------------------

struct Whole {
  // Tells a log that is not there from an empty one: ReadWhole succeeds for both, and sets this
  // for a file it could open and whose size it accepts.
  bool present = false;
  char* bytes = nullptr;
  size_t size = 0;
  uint8_t* scratch = nullptr;
};

// Everything one run loads. Collect copies the entries but not the paths and link targets they
// point at, so the bytes and scratch of both logs stay allocated as long as the entries are used.
struct Logs {
  PlatformTree tree;
  PlatformLogDir dir;
  char name[256] = {};  // NAME
  Whole complete, partial;
  LogEntry* entries = nullptr;
  uint32_t count = 0, cap = 0;
  bool* stands = nullptr;
  uint32_t* slots = nullptr;
  uint32_t slotCount = 0;
};

// Runs after a failed load too: a buffer that was not reached is still null, which std::free
// accepts.
void Free(Logs& l) {
  Whole* logs[] = {&l.complete, &l.partial};
  for (Whole* w : logs) {
    std::free(w->bytes);
    std::free(w->scratch);
  }
  std::free(l.entries);
  std::free(l.stands);
  std::free(l.slots);
  PlatformCloseLogDir(l.dir);
  PlatformCloseTree(l.tree);
}

// "DIR/.zendrak/NAME.log" in a line.
void LogPath(const InstalledCheck& c, const Logs& l, const char* suffix) {
  // With an empty target the path starts at .zendrak, as a leading slash would turn it into an
  // absolute one. A target that ends in a slash, such as the root, gets no second one.
  if (*c.osTarget) {
    Name(c.osTarget);
    if (c.osTarget[std::strlen(c.osTarget) - 1] != '/') Text("/");
  }
  Text(".zendrak/");
  Name(l.name);
  Text(suffix);
}

// Writes the target, what failed and, unless null, why, to standard error.
int Fail(const InstalledCheck& c, const char* what, const char* why) {
  if (*c.osTarget)
    Name(c.osTarget);
  else
    Text(".");
  Text(": ");
  Text(what);
  if (why != nullptr) {
    Text(": ");
    Text(why);
  }
  Send(true);
  return 1;
}

// True also when the log does not exist, with `present` left false; the caller decides whether one
// missing log matters.
bool ReadWhole(const Logs& l, const char* suffix, Whole& w) {
  char name[256 + 16];
  FormatText(name, sizeof name, "%s%s", l.name, suffix);
  int fd = PlatformOpenLogFile(l.dir, name, LogOpen::Read);
  if (fd < 0) return errno == ENOENT;  // absent is no failure
  int64_t size = PlatformLogFileSize(fd);
  // No log the installer writes comes near a gigabyte.
  bool ok = size >= 0 && size < (int64_t{1} << 30);
  if (ok) {
    w.present = true;
    w.size = static_cast<size_t>(size);
    // The extra byte keeps an empty log from asking for 0 bytes, for which malloc may return null
    // and look like a lack of memory.
    w.bytes = static_cast<char*>(std::malloc(w.size + 1));
    w.scratch = static_cast<uint8_t*>(std::malloc(w.size + 1));
    ok = w.bytes != nullptr && w.scratch != nullptr;
  }
  size_t done = 0;
  while (ok && done < w.size) {
    int64_t got =
        PlatformReadLogFile(fd, reinterpret_cast<uint8_t*>(w.bytes) + done, w.size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // The parser gets the bytes that were read, should the file have become shorter after its size
  // was taken.
  w.size = done;
  PlatformCloseLogFile(fd);
  return ok;
}

void Collect(const LogEntry& e, void* context) {
  Logs& l = *static_cast<Logs*>(context);
  if (l.count < l.cap) l.entries[l.count++] = e;
}

// An upper bound for the entries in a log, one to a line. Counting starts at 1 for a last line
// without a newline: "a\nb" holds one newline and gives 2. It also keeps the capacity above 0 for
// an empty log.
uint32_t Lines(const Whole& w) {
  uint32_t n = 1;
  for (size_t i = 0; i < w.size; ++i) n += w.bytes[i] == '\n';
  return n;
}

// The one log in .zendrak when none is named: NAME.log or NAME.log.partial.
bool ChooseLog(const InstalledCheck& c, Logs& l) {
  static char complete[16][256], partial[16][256];
  int nc = PlatformListLogFiles(l.dir, ".log", complete, 16);
  int np = PlatformListLogFiles(l.dir, ".log.partial", partial, 16);
  char names[32][256];
  int n = 0;
  for (int i = 0; i < nc && i < 16; ++i) {
    // Cuts ".log", 4 bytes, and in the loop below ".log.partial", 12 bytes, so that both kinds are
    // compared by NAME alone.
    complete[i][std::strlen(complete[i]) - 4] = '\0';
    std::strcpy(names[n++], complete[i]);
  }
  for (int i = 0; i < np && i < 16; ++i) {
    partial[i][std::strlen(partial[i]) - 12] = '\0';
    bool seen = false;
    // One installer may have left both logs: setup.log and setup.log.partial count as the one name
    // "setup", not as two to choose from.
    for (int j = 0; j < n; ++j) seen = seen || std::strcmp(names[j], partial[i]) == 0;
    if (!seen) std::strcpy(names[n++], partial[i]);
  }
  // With more than 16 files of a kind the arrays do not show them all, so a single name found is
  // not proof that it is the only one.
  if (n == 1 && nc <= 16 && np <= 16) {
    std::strcpy(l.name, names[0]);
    return true;
  }
  if (n == 0) {
    Fail(c, "no install log in .zendrak", nullptr);
    return false;
  }
  if (*c.osTarget)
    Name(c.osTarget);
  else
    Text(".");
  Text(": the logs of several installers are there; name one:");
  for (int i = 0; i < n; ++i) {
    Text(" ");
    Name(names[i]);
  }
  Send(true);
  return false;
}

// Both logs of NAME read and merged: the complete one, then what the
// partial one (a stopped install) adds. False, said why, when there is
// none, or one does not parse.
bool LoadLogs(const InstalledCheck& c, Logs& l) {
  if (!PlatformOpenTree(c.osTarget, l.tree)) {
    Fail(c, "cannot open the directory", PlatformErrorText(errno));
    return false;
  }
  if (!PlatformOpenLogDirIn(l.tree, false, l.dir)) {
    Fail(c, "no install log (.zendrak)",
         errno == ENOENT ? "No such file or directory" : PlatformErrorText(errno));
    return false;
  }
  if (c.logName != nullptr) {
    // 243 bytes and the 12 of ".log.partial" make 255, the usual limit of a file name. A slash is
    // refused because the name has to stay one file in .zendrak.
    if (std::strlen(c.logName) > 243 || std::strchr(c.logName, '/') || !*c.logName) {
      Fail(c, "not the name of an install log", nullptr);
      return false;
    }
    std::strcpy(l.name, c.logName);
  } else if (!ChooseLog(c, l)) {
    return false;
  }
  if (!ReadWhole(l, ".log", l.complete) || !ReadWhole(l, ".log.partial", l.partial)) {
    Fail(c, "cannot read its install log", PlatformErrorText(errno));
    return false;
  }
  // Either log alone is enough: a finished install leaves the complete one, a first install that
  // stopped may leave just the partial one.
  if (!l.complete.present && !l.partial.present) {
    LogPath(c, l, ".log");
    Text(": no such install log");
    Send(true);
    return false;
  }
  l.cap = (l.complete.present ? Lines(l.complete) : 0) + (l.partial.present ? Lines(l.partial) : 0);
  // The table doubles until it has two slots for each possible entry, so it stays at most half
  // full: a capacity of 20 needs 40 and gets 64.
  l.slotCount = 16;
  while (l.slotCount < 2 * l.cap) l.slotCount *= 2;
  l.entries = static_cast<LogEntry*>(std::malloc(sizeof(LogEntry) * l.cap));
  l.stands = static_cast<bool*>(std::malloc(l.cap + 1));
  l.slots = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * l.slotCount));
  if (!l.entries || !l.stands || !l.slots) {
    Fail(c, "cannot read its install log", "Not enough memory");
    return false;
  }
  // The complete log comes first, so that the entries lie in the order they were made when they
  // are merged. Both have to parse before anything is done: an error in the second refuses the
  // first as well.
  for (int i = 0; i < 2; ++i) {
    Whole& w = i == 0 ? l.complete : l.partial;
    if (!w.present) continue;
    LogReading reading;
    if (!ReadInstallLog(w.bytes, w.size, i == 1, w.scratch, reading, Collect, &l)) {
      LogPath(c, l, i == 0 ? ".log" : ".log.partial");
      char at[32];
      FormatText(at, sizeof at, ": line %zu: ", reading.lineNumber);
      Text(at);
      Text(reading.why);
      Text(c.uninstall ? "; the log is refused, nothing is removed" : "; the log is refused");
      Send(true);
      return false;
    }
  }
  // Marks in `stands` the entries that still count; the loops over the entries skip the others.
  // The slots stay in use afterwards, as FindLogEntry looks paths up through them.
  MergeLogEntries(l.entries, l.count, l.slots, l.slotCount, l.stands);
  return true;
}

// --- What stands there ------------------------------------------------------

enum class State : uint8_t { AsInstalled, Missing, Changed, Refused };

// `why` stays empty for an entry that is missing or as installed. For a changed one its first
// words matter, as Uninstall tests them for "bits ".
struct Seen {
  State state = State::AsInstalled;
  char why[160] = {};
};

// What the reading callback carries from one block to the next: the checksum so far and the bytes
// seen.
struct Hashing {
  Xxh64State hash;
  uint64_t size;
};

uint8_t readBuffer[128 * 1024];
char osPath[PATH_MAX];
char linkTarget[4 * 4096];

// The entry gives its path by length, while the platform calls take a string with an end. The
// result lies in a shared buffer and lasts until the next call.
const char* OsPathOf(const LogEntry& e) {
  std::memcpy(osPath, e.path, static_cast<size_t>(e.pathLength));
  osPath[e.pathLength] = '\0';
  return osPath;
}

const char* KindWord(EntryKind k) {
  switch (k) {
    case EntryKind::File:
      return "a file";
    case EntryKind::Directory:
      return "a directory";
    case EntryKind::Link:
      return "a symbolic link";
    default:
      return "a special file";
  }
}

// Tests kind, size, content, link target and bits in this order and stops at the first difference.
// Bits must stay last: a verdict of "bits" then means that all the other tests passed, and on that
// Uninstall removes the entry.
Seen Look(Logs& l, const LogEntry& e) {
  Seen s;
  EntryLook look;
  const char* path = OsPathOf(e);
  PlatformLookAt(l.tree, path, false, look);
  // An entry that could not be looked at is refused, not missing: nothing is known about what
  // stands there.
  if (look.refused != 0) {
    s.state = State::Refused;
    FormatText(s.why, sizeof s.why, "%s",
               look.refused == ENOTDIR ? "a step of its path is a link or no directory"
                                       : PlatformErrorText(look.refused));
    return s;
  }
  if (look.kind == EntryKind::None) {
    s.state = State::Missing;
    return s;
  }
  EntryKind wanted = e.kind == LogKind::File        ? EntryKind::File
                     : e.kind == LogKind::Directory ? EntryKind::Directory
                                                    : EntryKind::Link;
  // Set in advance, so that each early return below means changed unless it sets another state.
  // Just the end of the function sets it back to as installed.
  s.state = State::Changed;
  if (look.kind != wanted) {
    FormatText(s.why, sizeof s.why, "%s now, installed %s", KindWord(look.kind), KindWord(wanted));
    return s;
  }
  if (e.kind == LogKind::File) {
    // Spares reading a file whose size already differs. When the log has no checksum, this is the
    // one test of the content.
    if (look.size != e.size) {
      FormatText(s.why, sizeof s.why, "content: %llu bytes, installed %llu",
                 static_cast<unsigned long long>(look.size),
                 static_cast<unsigned long long>(e.size));
      return s;
    }
    if (e.hashKnown) {
      Hashing h;
      Xxh64Begin(h.hash);
      h.size = 0;
      if (!PlatformReadEntry(
              l.tree, path, readBuffer, sizeof readBuffer,
              [](const uint8_t* data, size_t count, void* context) {
                Hashing& hh = *static_cast<Hashing*>(context);
                Xxh64Add(hh.hash, data, count);
                hh.size += count;
              },
              &h)) {
        // Unreadable content is refused and not called changed, since it was not compared. In
        // Uninstall this keeps the log for another try.
        s.state = State::Refused;
        FormatText(s.why, sizeof s.why, "cannot read it: %s", PlatformErrorText(errno));
        return s;
      }
      // The size is tested again on the bytes read, as the file may have grown or shrunk since it
      // was looked at.
      if (Xxh64Digest(h.hash) != e.hash || h.size != e.size) {
        FormatText(s.why, sizeof s.why, "content");
        return s;
      }
    }
  }
  if (e.kind == LogKind::Link) {
    size_t n = 0;
    // The length is compared before the bytes, so memcmp does not run past the logged target. A
    // link that cannot be read counts as changed.
    if (!PlatformReadLinkAt(l.tree, path, linkTarget, sizeof linkTarget, n) ||
        n != static_cast<size_t>(e.targetLength) || std::memcmp(linkTarget, e.target, n) != 0) {
      FormatText(s.why, sizeof s.why, "link target");
      return s;
    }
  }
  // A negative mode means that no bits are known to compare with. Links are left out, as their log
  // entries are judged by target alone.
  if (e.kind != LogKind::Link && e.mode >= 0 && look.mode != e.mode) {
    FormatText(s.why, sizeof s.why, "bits %04o, installed %04o", look.mode, e.mode);
    return s;
  }
  s.state = State::AsInstalled;
  return s;
}

// "PATH" as the target and the entry's path give it.
void EntryPath(const InstalledCheck& c, const LogEntry& e) {
  if (*c.osTarget) {
    Name(c.osTarget);
    if (c.osTarget[std::strlen(c.osTarget) - 1] != '/') Text("/");
  }
  Name(e.path, e.pathLength);
}

// --- --plan --uninstall --json --------------------------------------------------

JsonWriter json;
char jsonBuffer[4096];

void ToStdout(void*, const char* data, size_t count) { PlatformWriteStdout(data, count); }

void JsonEntry(const LogEntry& e, const char* action, const char* reason) {
  JsonBeginObject(json);
  JsonKey(json, "kind");
  JsonString(json, e.kind == LogKind::File   ? "file"
                   : e.kind == LogKind::Link ? "link"
                                             : "directory");
  JsonKey(json, "path");
  // The path goes out as the log's own bytes, without the pictures and question marks that Name
  // puts in for a terminal.
  JsonString(json, reinterpret_cast<const char*>(e.path), static_cast<size_t>(e.pathLength));
  JsonKey(json, "action");
  JsonString(json, action);
  if (reason != nullptr && *reason) {
    JsonKey(json, "reason");
    JsonString(json, reason);
  }
  if (e.replaced) {
    JsonKey(json, "replaced");
    JsonBool(json, true);
  }
  JsonEndObject(json);
}

// --- Verifying ------------------------------------------------------------------

struct Tally {
  // Verify fills the entries, the differences and the two unlogged counts; Uninstall fills the
  // others.
  uint32_t entries = 0, differ = 0, refused = 0;
  uint32_t unloggedThere = 0, unloggedMissing = 0;
  uint32_t removed = 0, kept = 0, gone = 0, failed = 0;
};

// The manifest's callback is a plain function with one context pointer, so what it needs travels
// in here.
struct Fallback {
  const InstalledCheck* check;
  Logs* logs;
  Tally* tally;
};

// An entry of the installer's own that the stopped install's log lacks:
// there as the installer makes it, or not.
bool FoundAsInstalled(Logs& l, const LogEntry& e) {
  // That a directory exists does not tell who made it, and a file without a checksum could be
  // matched by size alone. Uninstall removes what passes here, so neither is enough.
  if (e.kind == LogKind::Directory || (e.kind == LogKind::File && !e.hashKnown)) return false;
  // An entry the log knows has been judged by its own line already; 0 means that the path was not
  // found.
  if (FindLogEntry(l.entries, l.slots, l.slotCount, e.path, e.pathLength) != 0) return false;
  LogEntry expected = e;
  expected.mode = -1;  // what the stop left may not have its bits yet
  return Look(l, expected).state == State::AsInstalled;
}

// Returns 0 when the install completed and nothing differs. It changes nothing on the disk.
int Verify(const InstalledCheck& c, Logs& l) {
  Tally t;
  for (uint32_t i = 0; i < l.count; ++i) {
    if (!l.stands[i]) continue;
    const LogEntry& e = l.entries[i];
    ++t.entries;
    Seen s = Look(l, e);
    if (s.state == State::AsInstalled) continue;
    // Missing and refused entries count as differing too, so the summary's number matches the
    // lines printed.
    ++t.differ;
    Text(s.state == State::Missing   ? "missing "
         : s.state == State::Refused ? "refused "
                                     : "changed ");
    EntryPath(c, e);
    if (s.why[0]) {
      Text(" (");
      Text(s.why);
      Text(")");
    }
    Send();
  }
  if (l.partial.present && c.manifestEntries != nullptr) {
    Fallback f{&c, &l, &t};
    c.manifestEntries(
        [](const LogEntry& e, void* context) {
          Fallback& ff = *static_cast<Fallback*>(context);
          // Logged entries and directories are left out before the count, so that they do not show
          // up among the entries that are not there.
          if (e.kind == LogKind::Directory ||
              FindLogEntry(ff.logs->entries, ff.logs->slots, ff.logs->slotCount, e.path,
                           e.pathLength) != 0)
            return;
          if (FoundAsInstalled(*ff.logs, e))
            ++ff.tally->unloggedThere;
          else
            ++ff.tally->unloggedMissing;
        },
        &f);
  }
  char summary[256];
  if (*c.osTarget)
    Name(c.osTarget);
  else
    Text(".");
  if (l.partial.present) {
    Text(": the install did not complete (.zendrak/");
    Name(l.name);
    FormatText(summary, sizeof summary, ".log.partial): %u of %u entries it logged differ",
               t.differ, t.entries);
    Text(summary);
    if (c.manifestEntries != nullptr) {
      FormatText(summary, sizeof summary,
                 "; of the installer's entries it did not log, %u are there as installed, %u "
                 "are not",
                 t.unloggedThere, t.unloggedMissing);
      Text(summary);
    }
    Send();
    // A stopped install is a failure even when 0 of its logged entries differ, since the rest of
    // it may be missing.
    return 1;
  }
  if (t.differ == 0)
    FormatText(summary, sizeof summary, ": all %u entries as installed", t.entries);
  else
    FormatText(summary, sizeof summary, ": %u of %u entries differ from the install", t.differ,
               t.entries);
  Text(summary);
  Send();
  return t.differ == 0 ? 0 : 1;
}

// --- Uninstalling ---------------------------------------------------------------

// Removes `e` (a file or link as installed); its line.
void Remove(const InstalledCheck& c, Logs& l, const LogEntry& e, Tally& t, const char* note) {
  // A plan counts the entry as removed without touching it, so the totals and the exit status come
  // from the same path as in a real run.
  if (c.planOnly) {
    ++t.removed;
    if (c.json) return JsonEntry(e, "remove", note);
    Text("would remove ");
  } else if (PlatformRemoveEntry(l.tree, OsPathOf(e), e.kind == LogKind::Directory)) {
    ++t.removed;
    // Systems differ in which of the two codes they give for a directory that still holds
    // something. It then holds what the install did not log or what was kept, so it counts as kept
    // and not as a failure.
    Text("removed ");
  } else if (e.kind == LogKind::Directory && (errno == ENOTEMPTY || errno == EEXIST)) {
    ++t.kept;
    Text("kept ");
    EntryPath(c, e);
    Text(" (not empty)");
    Send();
    return;
  } else {
    ++t.failed;
    // Taken before the message is built, as later calls may change errno.
    int error = errno;
    Text("cannot remove ");
    EntryPath(c, e);
    Text(": ");
    Text(PlatformErrorText(error));
    Send(true);
    return;
  }
  EntryPath(c, e);
  if (note != nullptr) {
    Text(" (");
    Text(note);
    Text(")");
  }
  Send();
}

// The two outcomes weigh differently at the end: a refused entry leaves the log in place and makes
// the status 1, a changed one stays on the disk and lets the uninstall finish.
void Keep(const InstalledCheck& c, const LogEntry& e, Tally& t, State state, const char* why) {
  const char* action = state == State::Refused ? "refuse" : "keep";
  if (state == State::Refused)
    ++t.refused;
  else
    ++t.kept;
  if (c.json) return JsonEntry(e, action, why);
  Text(state == State::Refused ? "refused " : c.planOnly ? "would keep " : "kept ");
  EntryPath(c, e);
  Text(state == State::Refused ? " (" : " (changed since the install: ");
  Text(why);
  Text(")");
  Send();
}

// qsort sorts an array of pointers, so each argument points to a pointer. For "a/b" and "a" the
// common byte is equal, the lengths give 3 - 1 = 2, and the result -2 puts "a/b" first. Across
// branches the order is not by depth: "b" comes before "a/b/c", which does no harm, as neither
// holds the other.
int CompareDirectoriesDeepestFirst(const void* a, const void* b) {
  const LogEntry* x = *static_cast<const LogEntry* const*>(a);
  const LogEntry* y = *static_cast<const LogEntry* const*>(b);
  int n = x->pathLength < y->pathLength ? x->pathLength : y->pathLength;
  int cmp = std::memcmp(x->path, y->path, static_cast<size_t>(n));
  if (cmp == 0) cmp = x->pathLength - y->pathLength;
  return -cmp;  // "a/b" before "a"
}

// Look is asked again for each entry right before it is removed, so the decision rests on what
// stands there now. A plan goes through the same steps and writes nothing to the target.
int Uninstall(const InstalledCheck& c, Logs& l) {
  Tally t;
  if (c.json) {
    JsonStart(json, jsonBuffer, sizeof jsonBuffer, ToStdout, nullptr);
    JsonBeginObject(json);
    JsonKey(json, "log");
    JsonString(json, l.name);
    JsonKey(json, "complete");
    JsonBool(json, !l.partial.present);
    JsonKey(json, "entries");
    JsonBeginArray(json);
  }
  // Files and links first, then the directories, the deepest first.
  for (uint32_t i = 0; i < l.count; ++i) {
    if (!l.stands[i]) continue;
    const LogEntry& e = l.entries[i];
    if (e.kind == LogKind::Directory) continue;
    Seen s = Look(l, e);
    // Already gone is no failure, so an uninstall that stopped halfway can be run again.
    if (s.state == State::Missing) {
      ++t.gone;
      continue;
    }
    // Bits changed since are no change of what it holds.
    if (s.state == State::Changed && std::strncmp(s.why, "bits ", 5) == 0)
      s.state = State::AsInstalled;
    if (s.state != State::AsInstalled) {
      Keep(c, e, t, s.state, s.why);
      continue;
    }
    Remove(c, l, e, t, e.replaced ? "it had replaced a file, which is not brought back" : nullptr);
  }
  // What a stopped install made and its log did not say yet: the
  // installer's own entries found there as it makes them.
  if (l.partial.present && c.manifestEntries != nullptr) {
    Fallback f{&c, &l, &t};
    c.manifestEntries(
        [](const LogEntry& e, void* context) {
          Fallback& ff = *static_cast<Fallback*>(context);
          // Logged entries were handled above and are turned away here, so an entry that was kept
          // as changed is not taken up a second time.
          if (!FoundAsInstalled(*ff.logs, e)) return;
          Remove(*ff.check, *ff.logs, e, *ff.tally,
                 "the stopped install made it; its log did not say so yet");
        },
        &f);
  }
  // One pointer more than needed, so that a log without entries does not ask for 0 bytes.
  const LogEntry** dirs =
      static_cast<const LogEntry**>(std::malloc(sizeof(LogEntry*) * (l.count + 1)));
  uint32_t n = 0;
  for (uint32_t i = 0; dirs != nullptr && i < l.count; ++i)
    if (l.stands[i] && l.entries[i].kind == LogKind::Directory) dirs[n++] = &l.entries[i];
  if (dirs != nullptr) std::qsort(dirs, n, sizeof *dirs, CompareDirectoriesDeepestFirst);
  for (uint32_t i = 0; i < n; ++i) {
    const LogEntry& e = *dirs[i];
    Seen s = Look(l, e);
    if (s.state == State::Missing) {
      ++t.gone;
      continue;
    }
    // A file or link that now stands where the directory was is kept. Other bits alone do not keep
    // a directory, as with files.
    if (s.state == State::Refused ||
        (s.state == State::Changed && std::strncmp(s.why, "bits ", 5) != 0)) {
      Keep(c, e, t, s.state, s.why);
      continue;
    }
    // A plan has removed nothing, so it cannot tell whether the directory will be empty and says
    // so as a condition.
    Remove(c, l, e, t, c.planOnly ? "once it is empty" : nullptr);
  }
  std::free(dirs);
  // Kept entries do not count against it: with 2 kept, 0 refused and 0 failed the uninstall is
  // done and the log goes.
  bool done = t.refused == 0 && t.failed == 0;
  // The log goes last, and only when everything that was the install's is
  // gone: a refusal or a failure leaves it for another try.
  if (done && !c.planOnly) {
    // The third is what a merge leaves when it stops before its new log is renamed to NAME.log.
    const char* const suffixes[] = {".log", ".log.partial", ".log.new"};
    for (const char* suffix : suffixes) {
      char name[256 + 16];
      FormatText(name, sizeof name, "%s%s", l.name, suffix);
      if (!PlatformRemoveLogFile(l.dir, name)) continue;
      Text("removed ");
      LogPath(c, l, suffix);
      Send();
    }
    PlatformRemoveLogDir(l.dir);
  }
  if (c.json) {
    JsonEndArray(json);
    JsonKey(json, "removes");
    JsonUnsigned(json, t.removed);
    JsonKey(json, "keeps");
    JsonUnsigned(json, t.kept);
    JsonKey(json, "refuses");
    JsonUnsigned(json, t.refused);
    JsonKey(json, "runs");
    JsonBool(json, done);
    JsonEndObject(json);
    JsonFinish(json);
    return done ? 0 : 1;
  }
  char summary[200];
  if (*c.osTarget)
    Name(c.osTarget);
  else
    Text(".");
  // Refusals and failures share one number here: 1 refused and 2 that could not be removed print
  // as "3 refused".
  FormatText(summary, sizeof summary, ": %u %s, %u kept, %u refused%s", t.removed,
             c.planOnly ? "would go" : "removed", t.kept, t.refused + t.failed,
             done         ? ""
             : c.planOnly ? "; the log would stay"
                          : "; the log stays");
  Text(summary);
  Send();
  return done ? 0 : 1;
}

}  // namespace

// Returns the exit status, 1 also when the logs could not be loaded. There is one way out, so that
// Free runs in each case, and after Verify or Uninstall, which still read the entries.
int CheckInstalled(const InstalledCheck& c) {
  Logs l;
  int status = 1;
  if (LoadLogs(c, l)) status = c.uninstall ? Uninstall(c, l) : Verify(c, l);
  Free(l);
  return status;
}

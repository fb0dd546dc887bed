#include "engine/install_record.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock/dos_clock.h"
#include "engine/installed_content.h"
#include "engine/installer_options.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/space_check.h"
#include "engine/stops.h"
#include "format/install_log.h"
#include "platform/dos_clock.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/installed_entries.h"
#include "platform/log_files.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

// Only the benchmarks' copy of the stub (zendrak-stub-nolog) keeps no log,
// to tell what the log costs an install; the room is checked the same.
#ifdef ZENDRAK_BENCH_NO_LOG
constexpr bool KeepsLog = false;
#else
constexpr bool KeepsLog = true;
#endif

constexpr size_t BufferSize = 64 * 1024;

struct Record {
  bool prepared = false;  // the run logs, into `dir`
  ShortStr<TargetDirCapacity> dir;
  // The names go into `dir` up to its last '/', behind what follows it.
  int top = 0;
  PlatformLogDir logs;
  int fd = -1;                           // the partial log, open while the run writes it
  bool earlier = false;                  // an earlier log of the name was there: completing merges
  bool resume = false;                   // a partial one, which the run goes on with
  int64_t partialEnd = 0;                // behind its last whole line
  int64_t stoppedStart = 0;              // when the run that left it began
  bool stopped = false;                  // no more writing (a stop, or a write that failed)
  const char* writing = ".log.partial";  // the file written, for a stop's message
  char started[LogTimeLength + 1] = {};
  size_t length = 0;
};
Record rec;

// The lines gathered; the logs of an earlier run read through the second.
char buffer[BufferSize];
char readBuffer[BufferSize];
uint8_t scratch[LogMaxLine];
char osName[PATH_MAX];
char osTarget[PATH_MAX];

char logName[256];
bool logNamed = false;
char ownName[256];

// The installer's own file name, as it is on the disk: the log's name
// unless the script gives one, and in its first line the installer that
// wrote it.
const char* OwnFileName() {
  if (ownName[0] != '\0') return ownName;
  const char* path = PlatformInstallerPath();
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  // Room for ".log.partial" behind it in a name of 255 bytes.
  size_t n = std::strlen(base);
  if (n > 243) n = 243;
  if (n == 0 || (n <= 2 && base[0] == '.' && base[n - 1] == '.')) {
    std::strcpy(ownName, "installer");
  } else {
    std::memcpy(ownName, base, n);
    ownName[n] = '\0';
  }
  return ownName;
}

void FileName(char* out, const char* suffix) {
  std::strcpy(out, InstallLogName());
  std::strcat(out, suffix);
}

void PutDigits(char* out, int64_t value, int width) {
  if (value < 0) value = 0;
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// "2026-05-03T10:00:00Z"
void FormatLogTime(int64_t seconds, char out[LogTimeLength + 1]) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  std::memcpy(out, "0000-00-00T00:00:00Z", LogTimeLength + 1);
  PutDigits(out, year > 9999 ? 9999 : year, 4);
  PutDigits(out + 5, month, 2);
  PutDigits(out + 8, day, 2);
  PutDigits(out + 11, rest / 3600, 2);
  PutDigits(out + 14, rest / 60 % 60, 2);
  PutDigits(out + 17, rest % 60, 2);
}

int64_t LogTimeSeconds(const char* t) {
  auto n = [t](int at, int width) {
    int64_t v = 0;
    for (int i = 0; i < width; ++i) v = v * 10 + (t[at + i] - '0');
    return v;
  };
  return DaysFromCivil(static_cast<int>(n(0, 4)), static_cast<int>(n(5, 2)),
                       static_cast<int>(n(8, 2))) *
             86400 +
         n(11, 2) * 3600 + n(14, 2) * 60 + n(17, 2);
}

// The path of a log file as a stop names it.
ShortStr<255> LogPath(const char* suffix) {
  ShortStr<255> path;
  path.Assign(rec.dir);
  path.length = static_cast<uint8_t>(rec.top);
  path.Append(".zendrak/");
  uint8_t name[255];
  int n = OsTextToCp437Lenient(InstallLogName(), name, sizeof name);
  path.Append(name, n);
  path.Append(suffix);
  return path;
}

[[noreturn]] void CantWriteLog(const char* suffix) {
  rec.stopped = true;
  rec.length = 0;
  StopCantWrite(LogPath(suffix), PlatformLastFailure());
}

void Flush() {
  if (rec.length == 0 || rec.fd < 0) return;
  size_t n = rec.length;
  rec.length = 0;
  if (!PlatformWriteLogFile(rec.fd, buffer, n)) CantWriteLog(rec.writing);
}

// The name behind the target directory, as the log has it: the OS's bytes,
// the target's tail in front.
bool OsEntryName(const uint8_t* name, int length) {
  ShortStr<255> full;
  full.Assign(rec.dir.chars + rec.top, rec.dir.length - rec.top);
  full.Append(name, length);
  return rec.dir.length - rec.top + length <= 255 &&
         Cp437PathToOs(full.chars, full.length, osName, sizeof osName);
}

// --- The logs an earlier run left ---------------------------------------------

int Compare(const uint8_t* a, int aLength, const uint8_t* b, int bLength) {
  int n = aLength < bLength ? aLength : bLength;
  int c = std::memcmp(a, b, static_cast<size_t>(n));
  return c != 0 ? c : aLength - bLength;
}

// A directory the log says the earlier run made: the manifest's of that
// name is marked. The manifest holds them in the order the chain makes
// them, as the log does: the search goes on after the last one found.
void MarkEarlier(const LogEntry& e) {
  static uint32_t next = 0;
  const ManifestView* v = LoadedManifest();
  uint8_t cp[255];
  int length = 0;
  if (v == nullptr || !OsNameToCp437(reinterpret_cast<const char*>(e.path),
                                     static_cast<size_t>(e.pathLength), cp, sizeof cp, length))
    return;
  int tail = rec.dir.length - rec.top;
  if (length < tail || std::memcmp(cp, rec.dir.chars + rec.top, static_cast<size_t>(tail)) != 0)
    return;
  uint32_t count = v->header.directoryCount;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t i = (next + k) % count;
    ManifestDirectory d = ManifestDirectoryAt(*v, i);
    if (Compare(d.name, d.nameLength, cp + tail, length - tail) != 0) continue;
    EarlierDirectoryMarks()[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    next = i + 1;
    return;
  }
}

enum class Earlier { Absent, Damaged, Sound };

// Reads the log `name` line by line; with `mark`, the directories it says
// were made are marked. Sound when it parses whole; `validEnd` then is
// where its last whole line ends.
Earlier StreamLog(const char* name, bool partial, bool mark, int64_t& validEnd) {
  int fd = PlatformOpenLogFile(rec.logs, name, LogOpen::Read);
  if (fd < 0) return Earlier::Absent;
  LogReading reading;
  BeginLogReading(reading, partial);
  size_t have = 0;
  int64_t offset = 0;  // of readBuffer[0] in the file
  bool sound = true;
  validEnd = 0;
  for (;;) {
    int64_t got =
        PlatformReadLogFile(fd, reinterpret_cast<uint8_t*>(readBuffer) + have, BufferSize - have);
    if (got < 0) sound = false;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
    size_t pos = 0;
    while (sound) {
      char* newline = static_cast<char*>(std::memchr(readBuffer + pos, '\n', have - pos));
      if (newline == nullptr) break;
      size_t length = static_cast<size_t>(newline - (readBuffer + pos));
      LogLine line;
      sound =
          length < sizeof scratch && ReadLogLine(reading, readBuffer + pos, length, scratch, line);
      if (sound && mark && line.kind == LogLineKind::Entry && line.entry.kind == LogKind::Directory)
        MarkEarlier(line.entry);
      if (sound && mark && partial && line.kind == LogLineKind::Header)
        rec.stoppedStart = LogTimeSeconds(line.header.started);
      pos += length + 1;
      validEnd = offset + static_cast<int64_t>(pos);
    }
    // A line longer than any the log writes is not the log's.
    if (!sound || (pos == 0 && have == BufferSize)) {
      sound = false;
      break;
    }
    std::memmove(readBuffer, readBuffer + pos, have - pos);
    have -= pos;
    offset += static_cast<int64_t>(pos);
  }
  PlatformCloseLogFile(fd);
  return sound && EndLogReading(reading, have > 0) ? Earlier::Sound : Earlier::Damaged;
}

// A log read whole before its directories count: one that does not parse
// counts for nothing, and is replaced.
bool TakeEarlier(const char* suffix, bool partial, int64_t& validEnd) {
  char name[256 + 16];
  FileName(name, suffix);
  Earlier read = StreamLog(name, partial, false, validEnd);
  if (read == Earlier::Damaged && ReportsLines()) {
    ShortStr<255> path = LogPath(suffix);
    char text[4 * 255];
    size_t n = Cp437ToDisplayText(path.chars, path.length, text, sizeof text);
    const char* note = ": does not parse as an install log; it is replaced\n";
    PlatformWriteStderr(text, n);
    PlatformWriteStderr(note, std::strlen(note));
  }
  return read == Earlier::Sound && StreamLog(name, partial, true, validEnd) == Earlier::Sound;
}

void ReadEarlierLogs() {
  if (!PlatformOpenLogDir(rec.dir.chars, rec.top, false, rec.logs)) return;
  int64_t end = 0;
  if (TakeEarlier(".log", false, end)) rec.earlier = true;
  if (TakeEarlier(".log.partial", true, end)) {
    rec.earlier = rec.resume = true;
    rec.partialEnd = end;
  }
  PlatformCloseLogDir(rec.logs);
}

// --- Writing --------------------------------------------------------------------

void AddLine(const char* text, size_t n) {
  if (rec.length + n > BufferSize) Flush();
  std::memcpy(buffer + rec.length, text, n);
  rec.length += n;
}

size_t HeaderLine(char* out, size_t cap) {
  LogHeader h;
  h.installer = reinterpret_cast<const uint8_t*>(OwnFileName());
  h.installerLength = static_cast<int>(std::strlen(OwnFileName()));
  h.version = reinterpret_cast<const uint8_t*>(ZendrakVersion);
  h.versionLength = static_cast<int>(std::strlen(ZendrakVersion));
  std::memcpy(h.started, rec.started, sizeof h.started);
  return FormatLogHeader(h, out, cap);
}

// The partial log, made (or gone on with) when the first entry is in place:
// a run that stops before it leaves none.
void OpenLog() {
  if (rec.fd >= 0) return;
  if (!PlatformOpenLogDir(rec.dir.chars, rec.top, true, rec.logs)) CantWriteLog("");
  char name[256 + 16];
  FileName(name, ".log.partial");
  rec.fd = PlatformOpenLogFile(rec.logs, name, rec.resume ? LogOpen::Append : LogOpen::Create);
  if (rec.fd < 0) CantWriteLog(".log.partial");
  // A line a full disk cut goes.
  if (rec.resume && !PlatformCutLogFile(rec.fd, rec.partialEnd)) CantWriteLog(".log.partial");
  char header[600];
  AddLine(header, HeaderLine(header, sizeof header));
  Flush();
}

// Whether the entry just made goes into the log: a run with a manifest
// that installs, into the target directory its log is for.
bool Logs() { return rec.prepared && !rec.stopped && installer.targetDir.Equals(rec.dir); }

void Add(const LogEntry& e, bool now) {
  OpenLog();
  size_t n = FormatLogEntry(e, buffer + rec.length, BufferSize - rec.length);
  if (n == 0) {
    Flush();
    n = FormatLogEntry(e, buffer, BufferSize);
  }
  rec.length += n;
  if (now) Flush();
}

LogEntry EntryNamed(LogKind kind) {
  LogEntry e;
  e.kind = kind;
  e.path = reinterpret_cast<const uint8_t*>(osName);
  e.pathLength = static_cast<int>(std::strlen(osName));
  return e;
}

// --- Completing -------------------------------------------------------------------

// A log read whole into memory (the one allocation after the chain).
struct Whole {
  char* bytes = nullptr;
  size_t size = 0;
  uint8_t* scratch = nullptr;
};

bool ReadWhole(const char* suffix, Whole& w) {
  char name[256 + 16];
  FileName(name, suffix);
  int fd = PlatformOpenLogFile(rec.logs, name, LogOpen::Read);
  if (fd < 0) return false;
  int64_t size = PlatformLogFileSize(fd);
  bool ok = size >= 0 && size <= (int64_t{1} << 30);
  if (ok) {
    w.size = static_cast<size_t>(size);
    w.bytes = static_cast<char*>(std::malloc(w.size + 1));
    w.scratch = static_cast<uint8_t*>(std::malloc(w.size + 1));
    ok = w.bytes != nullptr && w.scratch != nullptr;
  }
  for (size_t done = 0; ok && done < w.size;) {
    int64_t got =
        PlatformReadLogFile(fd, reinterpret_cast<uint8_t*>(w.bytes) + done, w.size - done);
    if (got <= 0) {
      w.size = done;
      break;
    }
    done += static_cast<size_t>(got);
  }
  PlatformCloseLogFile(fd);
  return ok;
}

struct Merge {
  LogEntry* entries = nullptr;
  uint32_t count = 0;
  uint32_t cap = 0;
};

void Collect(const LogEntry& e, void* context) {
  Merge& m = *static_cast<Merge*>(context);
  if (m.count < m.cap) m.entries[m.count++] = e;
}

uint32_t LinesOf(const Whole& w) {
  uint32_t n = 1;
  for (const char* p = w.bytes;
       (p = static_cast<const char*>(
            std::memchr(p, '\n', static_cast<size_t>(w.bytes + w.size - p)))) != nullptr;
       ++p)
    ++n;
  return n;
}

// Writes the standing entries of the older log (`old`) and of the partial
// one (`ours`) as the new log, and puts it in place of the old. False when
// there is not the memory or a log no longer parses: then the partial log
// is only made complete.
bool MergeInto(const char* complete, size_t completeLength) {
  Whole old, ours;
  bool haveOld = ReadWhole(".log", old);
  if (!ReadWhole(".log.partial", ours)) return false;
  Merge m;
  m.cap = (haveOld ? LinesOf(old) : 0) + LinesOf(ours);
  uint32_t slots = 16;
  while (slots < 2 * m.cap) slots *= 2;
  m.entries = static_cast<LogEntry*>(std::malloc(sizeof(LogEntry) * m.cap));
  uint32_t* table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * slots));
  bool* stands = static_cast<bool*>(std::malloc(m.cap + 1));
  bool ok = m.entries != nullptr && table != nullptr && stands != nullptr;
  LogReading reading;
  if (ok && haveOld &&
      !ReadInstallLog(old.bytes, old.size, false, old.scratch, reading, Collect, &m))
    m.count = 0;  // changed meanwhile into something else: left out
  uint32_t ourStart = m.count;
  ok = ok && ReadInstallLog(ours.bytes, ours.size, true, ours.scratch, reading, Collect, &m);
  if (ok) {
    ourStart += reading.lastRunStart;
    MergeLogEntries(m.entries, m.count, table, slots, stands);
    // What only an earlier run made and is no longer there is no one's.
    PlatformTree tree;
    if (Cp437PathToOs(rec.dir.chars, rec.top, osTarget, sizeof osTarget) &&
        PlatformOpenTree(osTarget, tree)) {
      for (uint32_t i = 0; i < ourStart; ++i) {
        if (!stands[i]) continue;
        const LogEntry& e = m.entries[i];
        std::memcpy(osName, e.path, static_cast<size_t>(e.pathLength));
        osName[e.pathLength] = '\0';
        EntryLook look;
        PlatformLookAt(tree, osName, false, look);
        if (look.kind == EntryKind::None && look.refused == 0) stands[i] = false;
      }
      PlatformCloseTree(tree);
    }
    char name[256 + 16];
    FileName(name, ".log.new");
    rec.writing = ".log.new";
    rec.fd = PlatformOpenLogFile(rec.logs, name, LogOpen::Create);
    if (rec.fd < 0) CantWriteLog(rec.writing);
    char line[600];
    size_t n = HeaderLine(line, sizeof line);
    AddLine(line, n);
    for (uint32_t i = 0; i < m.count; ++i) {
      if (!stands[i]) continue;
      n = FormatLogEntry(m.entries[i], buffer + rec.length, BufferSize - rec.length);
      if (n == 0) {
        Flush();
        n = FormatLogEntry(m.entries[i], buffer, BufferSize);
      }
      rec.length += n;
    }
    AddLine(complete, completeLength);
    Flush();
    PlatformCloseLogFile(rec.fd);
    rec.fd = -1;
    char to[256 + 16];
    FileName(to, ".log");
    if (!PlatformRenameLogFile(rec.logs, name, to)) CantWriteLog(".log");
    FileName(name, ".log.partial");
    PlatformRemoveLogFile(rec.logs, name);
  }
  std::free(old.bytes);
  std::free(old.scratch);
  std::free(ours.bytes);
  std::free(ours.scratch);
  std::free(m.entries);
  std::free(table);
  std::free(stands);
  return ok;
}

}  // namespace

const char* InstallLogName() {
  if (logNamed) return logName;
  logNamed = true;
  // The script's name, checked by the manifest's parser to be one file name.
  const ManifestView* v = LoadedManifest();
  ManifestInstall given = v != nullptr ? ManifestInstallOf(*v) : ManifestInstall{};
  if (given.logNameLength > 0 &&
      Cp437PathToOs(given.logName, given.logNameLength, logName, sizeof logName))
    return logName;
  std::strcpy(logName, OwnFileName());
  return logName;
}

void PrepareTarget() {
  if (LoadedManifest() == nullptr || installer.extracting || !WritesFiles()) return;
  const auto& dir = installer.targetDir;
  CheckSpaceBeforeWriting(dir.chars, dir.length);
  // One log for the run: its first target directory's.
  if (rec.prepared || !KeepsLog) return;
  rec.prepared = true;
  // Before its first entry: whatever the run writes is newer.
  FormatLogTime(PlatformNow(), rec.started);
  rec.dir.Assign(dir);
  rec.top = dir.length;
  while (rec.top > 0 && dir.chars[rec.top - 1] != '/') --rec.top;
  ReadEarlierLogs();
}

bool MadeEarlier(uint32_t index) {
  const uint8_t* marks = EarlierDirectoryMarks();
  return marks != nullptr && (marks[index / 8] & (1u << (index % 8)));
}

void RecordFile(const uint8_t* name, int length) {
  if (!Logs() || !OsEntryName(name, length)) return;
  TargetOutcome outcome = PlatformLastTargetOutcome();
  if (outcome == TargetOutcome::Kept) {
    RecordKept(name, length);
    return;
  }
  LogEntry e = EntryNamed(LogKind::File);
  int mode = RecordMode();
  e.mode = mode >= 0 ? mode & 0777 & ~PlatformCreationMask() : -1;
  e.replaced = outcome == TargetOutcome::Replaced;
  const ManifestView* v = LoadedManifest();
  e.hashKnown = InstalledContentOf(ManifestRecordAt(*v, installer.recordIndex), e.size, e.hash);
  if (!e.hashKnown) e.size = installer.decodedSize;
  // A file that the stopped run wrote and a kill kept out of its log:
  // written since it began, this file's size and stamp. What the run
  // replaces there was its own.
  ReplacedFile old = PlatformLastReplacedFile();
  int64_t stamp;
  if (e.replaced && rec.resume && old.known && old.size == e.size &&
      old.changed >= rec.stoppedStart &&
      PlatformDosStampToTime(installer.fileTime, installer.fileDate, stamp) &&
      stamp == old.modified)
    e.replaced = false;
  Add(e, false);
}

void RecordKept(const uint8_t* name, int length) {
  if (!Logs() || !OsEntryName(name, length)) return;
  Add(EntryNamed(LogKind::Kept), false);
}

void RecordDirectory(const uint8_t* name, int length, uint16_t mode) {
  if (!Logs() || !OsEntryName(name, length)) return;
  LogEntry e = EntryNamed(LogKind::Directory);
  e.mode = mode & 0777 & ~PlatformCreationMask();
  // At once: nothing else tells a later run that this one made it.
  Add(e, true);
}

void RecordLink(const uint8_t* name, int length, const uint8_t* target, int targetLength,
                bool replaced) {
  static char osLinkTarget[4 * 4096];
  if (!Logs() || !OsEntryName(name, length) ||
      !Cp437PathToOs(target, targetLength, osLinkTarget, sizeof osLinkTarget))
    return;
  LogEntry e = EntryNamed(LogKind::Link);
  e.target = reinterpret_cast<const uint8_t*>(osLinkTarget);
  e.targetLength = static_cast<int>(std::strlen(osLinkTarget));
  e.replaced = replaced;
  Add(e, false);
}

void WriteInstallRecord() {
  if (rec.fd >= 0 && !rec.stopped) Flush();
}

void CompleteInstallRecord() {
  if (rec.fd < 0 || rec.stopped) return;
  char stamp[LogTimeLength + 1];
  FormatLogTime(PlatformNow(), stamp);
  char complete[64];
  size_t n = FormatLogComplete(stamp, complete, sizeof complete);
  Flush();
  if (!rec.earlier) AddLine(complete, n);
  Flush();
  PlatformCloseLogFile(rec.fd);
  rec.fd = -1;
  if (!rec.earlier || !MergeInto(complete, n)) {
    char name[256 + 16], to[256 + 16];
    FileName(name, ".log.partial");
    FileName(to, ".log");
    if (rec.earlier) {
      // No merge after all: the partial log alone, made complete.
      rec.fd = PlatformOpenLogFile(rec.logs, name, LogOpen::Append);
      if (rec.fd < 0) CantWriteLog(".log.partial");
      AddLine(complete, n);
      Flush();
      PlatformCloseLogFile(rec.fd);
      rec.fd = -1;
    }
    if (!PlatformRenameLogFile(rec.logs, name, to)) CantWriteLog(".log");
  }
  PlatformCloseLogDir(rec.logs);
  rec.stopped = true;
}

void FlushInstallRecord() {
  if (rec.stopped || rec.fd < 0) return;
  rec.stopped = true;
  if (rec.length > 0) PlatformWriteLogFile(rec.fd, buffer, rec.length);
  rec.length = 0;
}

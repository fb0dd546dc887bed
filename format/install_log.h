#pragma once
// The install log (docs/options.md, "The install log"): what an installer
// with a manifest put into its target directory, one line per entry, in
// DIR/.zendrak/NAME.log. The installer writes it as the install goes; its
// --verify and --uninstall and the tool's verify-install and uninstall read
// it. A log comes from outside when it is read (anyone may have written
// it): every line is checked, no path that would leave the target directory
// is taken, and a log with one line that does not parse is refused whole.
// Pure: the caller holds every byte; nothing is allocated.
//
//   zendrak-install-log 1 installer "setup.run" zendrak "1.1.0" started 2026-05-03T10:00:00Z
//   directory 0755 made "app"
//   file 0644 549 3b9a3f0c5d2e8a71 new "app/README.TXT"
//   file 0755 1200 0d1c2b3a49586776 replaced "app/setup"
//   link new "app/libx.so" -> "libx.so.1"
//   kept "app/DEMO.INI"
//   complete 2026-05-03T10:00:02Z
//
// Paths are relative to the target directory, in the OS's bytes (the
// installer's CP437 names as UTF-8), quoted: '"' and '\' escaped with '\',
// and every byte below 0x20, 0x7F and every byte that is not part of UTF-8
// as \xNN, so that any name goes in and comes out the same.

#include <cstddef>
#include <cstdint>

constexpr int InstallLogVersion = 1;
// Longer paths and link targets are not the installer's (its names are 255
// CP437 characters at most, its targets 4095).
constexpr int LogMaxPath = 4096;
// The longest line a log writer needs room for: a kind, its numbers, a path
// and a link target, every byte of both escaped.
constexpr size_t LogMaxLine = 128 + 8 * LogMaxPath;
// "2026-05-03T10:00:00Z"
constexpr int LogTimeLength = 20;

enum class LogKind : uint8_t {
  File,       // written by the install
  Link,       // made by the install
  Directory,  // made by the install (one that was there is not listed)
  Kept,       // a FileIfMissing file that was there: the install's only if an earlier line says so
};

struct LogEntry {
  LogKind kind = LogKind::File;
  const uint8_t* path = nullptr;
  int pathLength = 0;
  const uint8_t* target = nullptr;  // a link's
  int targetLength = 0;
  int mode = -1;  // the bits as installed (0 to 0777); -1: not known, not checked
  uint64_t size = 0;
  uint64_t hash = 0;      // XXH64 of the content as installed
  bool hashKnown = true;  // "-" in the line: the manifest gave none, not checked
  bool replaced = false;
};

struct LogHeader {
  const uint8_t* installer = nullptr;  // the log's NAME
  int installerLength = 0;
  const uint8_t* version = nullptr;  // the Zendrak version of the installer
  int versionLength = 0;
  char started[LogTimeLength + 1] = {};
};

enum class LogLineKind : uint8_t { Header, Entry, Complete };

struct LogLine {
  LogLineKind kind = LogLineKind::Entry;
  LogHeader header;
  LogEntry entry;
  char completed[LogTimeLength + 1] = {};
};

// One line, without its '\n'. Paths and texts are decoded into `scratch`,
// which needs `length` bytes (decoding never grows a text); `line` then
// points into it. False with the reason in `why`.
bool ParseLogLine(const char* text, size_t length, uint8_t* scratch, LogLine& line,
                  const char*& why);

// The lines; each returns its length, or 0 when `cap` cannot hold it (with
// its '\n'). Names and texts are OS bytes.
size_t FormatLogHeader(const LogHeader& header, char* out, size_t cap);
size_t FormatLogEntry(const LogEntry& entry, char* out, size_t cap);
size_t FormatLogComplete(const char* completed, char* out, size_t cap);

// A log read line by line, whole or as it streams by: the first line a
// header, a "complete" line only last. A partial log (one that a stopped
// install left) may hold several runs, each behind its own header, and may
// end in a line cut short, which is left out.
struct LogReading {
  bool partial = false;
  bool complete = false;  // the last line says so
  int runs = 0;           // header lines
  uint32_t entries = 0;
  uint32_t lastRunStart = 0;  // entries before the last header
  size_t lineNumber = 0;      // of the problem, counted from 1
  const char* why = nullptr;
};
void BeginLogReading(LogReading& reading, bool partial);
// One whole line, without its '\n', decoded into `scratch` (its length):
// false, with `reading.why` and its line number, when it refuses the log.
bool ReadLogLine(LogReading& reading, const char* text, size_t length, uint8_t* scratch,
                 LogLine& line);
// The end: `cut` when bytes without a '\n' followed the last line.
bool EndLogReading(LogReading& reading, bool cut);

// A whole log in memory; `scratch` needs `size` bytes. `each` gets every
// entry in order. False when one line does not parse: such a log is
// refused whole.
bool ReadInstallLog(const char* bytes, size_t size, bool partial, uint8_t* scratch,
                    LogReading& reading, void (*each)(const LogEntry& entry, void* context),
                    void* context);

// What entries of one or more logs, read in order (an older log first),
// still stand: for each path the last entry, except that a Kept entry
// never stands and leaves an earlier entry of its path as it is (a file an
// earlier install wrote and this one kept is still the earlier one's). An
// entry that stands in place of an earlier one of its kind takes that
// one's `replaced`: what it replaced was the installer's own, and what
// the first of them replaced is what the installer replaced. `slots` is a
// table of `slotCount` words (a power of two, at least twice the
// entries), zeroed here; `stands[i]` is set for every entry that stands.
void MergeLogEntries(LogEntry* entries, uint32_t count, uint32_t* slots, uint32_t slotCount,
                     bool* stands);
// After MergeLogEntries, with its table: the index of the last entry of
// `path`, plus one; 0 when the logs have none.
uint32_t FindLogEntry(const LogEntry* entries, const uint32_t* slots, uint32_t slotCount,
                      const uint8_t* path, int length);

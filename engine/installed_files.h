#pragma once
// What an install put into its target directory, checked or taken away,
// from its install log (format/install_log.h, docs/options.md): the
// installer's --verify and --uninstall, its manifest beside the log, and
// the tool's verify-install and uninstall, from the log alone.
//
// The log comes from outside: it is read whole and refused whole when one
// line does not parse, before anything is looked at or removed. Every path
// is reached from the target directory a step at a time, never through a
// link (platform/installed_entries.h), so nothing but the logged paths is
// ever touched, and a path that would lead through a link is refused.
// A file or link is removed only while its content (or target) is still
// what the install made; a directory the install made only when empty.

#include <cstdint>

#include "format/install_log.h"

struct InstalledCheck {
  const char* osTarget = "";      // the target directory; "" the current one
  const char* logName = nullptr;  // NAME of NAME.log; null: the one log there is
  bool uninstall = false;
  bool planOnly = false;  // uninstall: what would go, nothing removed
  bool json = false;      // planOnly: one JSON document
  // The installer's own entries, for what a stopped install's log lacks:
  // each handed to `each`, its path in the OS's bytes. Null for none (the
  // tool).
  void (*manifestEntries)(void (*each)(const LogEntry& entry, void* context),
                          void* context) = nullptr;
};

// A line per entry that differs (verify) or per entry removed and kept
// (uninstall) on standard output, a summary line, problems on standard
// error. Returns the exit status: 0 when everything is as installed, or
// when everything that was still the install's is gone; 1 otherwise.
int CheckInstalled(const InstalledCheck& check);

#pragma once
// What the command line asked of the run (docs/options.md), in one record
// of its own: set once, by the stub's main (or the tool's sim), before the
// chain runs, and read by the record operations through the questions
// below. A new mode adds its value here, its option to the parser, and its
// answer to the questions whose answer it changes.

#include <cstdint>

#include "format/payload_format.h"
#include "text/short_str.h"

// A directory typed into the 67-cell field still gets its '/'.
constexpr int TargetDirCapacity = FieldWidth + 1;

// How the records meet the user. In every mode but the first there is no
// terminal: texts are not drawn, no key is read, and the record operations
// decide what a key would have.
enum class RunMode : uint8_t {
  Interactive,  // on the terminal
  Unattended,   // the chain runs: files installed, programs started
  // The chain runs as unattended, but nothing is written or started: what
  // each entry would be and whether the run would get through is reported
  // (docs/options.md, --plan).
  Plan,
  // The install log of this installer in the target directory, checked
  // against what is there, or what it lists removed; the chain does not run.
  Verify,
  Uninstall,
  // The chain is only read, every stream decoded; nothing is searched,
  // asked for or started, and a damaged record is reported with its index,
  // offset and problem.
  Check,
  List,     // as Check, one line per record on standard output
  Extract,  // as Check, then again with the files written into extractDir
  Version,  // the trailer read, its record count shown
  License,  // the manifest read, its licence texts printed
};

struct RunOptions {
  RunMode mode = RunMode::Interactive;
  // Unattended: the directory given with --target, with its '/' (empty:
  // none), the target directory of the whole run: the chain starts with it,
  // a probe keeps it, it stands for a search's find and answers the path
  // editor. Like every target directory it is made with its parents when
  // the first entry goes into it.
  ShortStr<TargetDirCapacity> givenTarget;
  bool noExec = false;  // --noexec
  bool quiet = false;   // --quiet
  bool json = false;    // --plan --json
  // --plan --uninstall: what would be removed, nothing removed.
  bool planOnly = false;
  bool accept = false;  // --accept: the licence is accepted, unattended
  // --extract DIR, in the OS's encoding.
  const char* extractDir = nullptr;
};

extern RunOptions runOptions;

// Nobody at a terminal: nothing is drawn and no key is read.
inline bool Unattended() { return runOptions.mode != RunMode::Interactive; }
// --check, --list, --extract, --version: the chain is read, not run.
inline bool OnlyReading() { return runOptions.mode >= RunMode::Check; }
// The unattended run's line for each file, directory, link, find and
// program on standard output (not with --quiet).
// --plan writes lines of its own as well (not with --json), the search's
// among them.
inline bool ReportsLines() {
  return (runOptions.mode == RunMode::Unattended && !runOptions.quiet) ||
         (runOptions.mode == RunMode::Plan && !runOptions.json);
}
// RunProgram records start their programs (not with --noexec, nor when the
// chain is only read).
inline bool StartsPrograms() {
  return runOptions.mode == RunMode::Interactive ||
         (runOptions.mode == RunMode::Unattended && !runOptions.noExec);
}
// --plan: the chain walked as unattended, each entry looked at, nothing
// written or started.
inline bool Planning() { return runOptions.mode == RunMode::Plan; }
// --verify, --uninstall: the install log read, no chain.
inline bool ChecksInstall() {
  return runOptions.mode == RunMode::Verify || runOptions.mode == RunMode::Uninstall;
}
// --list: a line for every record on standard output.
inline bool Listing() { return runOptions.mode == RunMode::List; }
// --check: "sound" at the end.
inline bool Checking() { return runOptions.mode == RunMode::Check; }
// --extract: the files written below extractDir once the chain is found sound.
inline bool Extracting() { return runOptions.mode == RunMode::Extract; }
// --version: the trailer's record count, nothing of the chain.
inline bool ShowsRecordCount() { return runOptions.mode == RunMode::Version; }
// --license: the licence texts on standard output, nothing of the chain.
inline bool PrintsLicence() { return runOptions.mode == RunMode::License; }

// Puts the run into the unattended mode. `target` (in the OS's encoding;
// null for none) is the directory of --target, the target of the whole
// run, a leading "~" expanded as the path editor expands it. False, with a
// one-line reason in `why` and nothing changed, when it cannot be the
// target directory.
bool SetUnattendedRun(const char* target, bool noExec, bool quiet, const char*& why);

#pragma once
// The one process-wide record that every engine operation shares.

#include <cstdint>

#include "engine/exit_status.h"
#include "engine/short_str.h"
#include "format/payload_format.h"
#include "platform/archive_file.h"
#include "platform/target_file.h"

// A directory typed into the 67-cell field still gets its '/'.
constexpr int TargetDirCapacity = FieldWidth + 1;

// How the records meet the user (docs/options.md). In every mode but the
// first there is no terminal: texts are not drawn, no key is read, and the
// record operations decide what a key would have.
enum class RunMode : uint8_t {
  Interactive,  // on the terminal
  Unattended,   // the chain runs: files installed, programs started
  // The chain is only read, every stream decoded; nothing is searched,
  // asked for or started, and a damaged record is reported with its index,
  // offset and problem.
  Check,
  List,     // as Check, one line per record on standard output
  Extract,  // as Check, then again with the files written into extractDir
  Version,  // the trailer read, its record count shown
};

struct InstallerState {
  uint8_t textAttr = 7;
  ShortStr<TargetDirCapacity> targetDir;
  bool cwdProbed = false;
  bool resuming = false;
  ShortStr<ProbeNameLength> probeFileName;
  PlatformFile archiveFile;
  PlatformTarget targetFile;
  PayloadTrailer trailer;
  uint16_t recordIndex = 0;
  RecordHeader header;
  uint16_t fileTime = 0;
  uint16_t fileDate = 0;
  ShortStr<255> message;
  int32_t nextPos = 0;
  // Where the records must end: the trailer's position (the file's end
  // while the trailer itself is read).
  int64_t payloadEnd = 0;
  int32_t markPos = 0;
  uint16_t markIndex = 0;
  uint8_t fieldX = 0;
  uint8_t fieldY = 0;
  ShortStr<FieldWidth> displayLine;
  // What FatalStop ends the process with: every stop is an error unless the
  // user asked for it.
  uint8_t stopStatus = ExitFailed;
  // The system's reason for the failure a stop reports (PlatformLastFailure),
  // shown beside its message; null for none.
  const char* stopReason = nullptr;

  RunMode runMode = RunMode::Interactive;
  // Unattended: the directory given with --target, with its '/' (empty:
  // none), the target directory of the whole run: the chain starts with it,
  // a probe keeps it, it stands for a search's find and answers the path
  // editor. Like every target directory it is made with its parents when
  // the first entry goes into it.
  ShortStr<TargetDirCapacity> givenTarget;
  bool noExec = false;  // RunProgram records start nothing
  bool quiet = false;   // no line per file and program on standard output

  // Where the record being run starts (-1 while the trailer is read), and
  // what its stream decoded to: the listing and the problems show them.
  int64_t recordPos = -1;
  uint64_t decodedSize = 0;
  // --extract DIR, in the OS's encoding, and, in the second walk
  // (`extracting`), held open.
  const char* extractDir = nullptr;
  PlatformDir extractTop;
  bool extracting = false;
};

extern InstallerState installer;

// Nobody at a terminal.
inline bool Unattended() { return installer.runMode != RunMode::Interactive; }
// --check, --list, --extract, --version.
inline bool OnlyReading() { return installer.runMode >= RunMode::Check; }

// The process entry of the installer; never returns.
[[noreturn]] void RunInstaller();

// Record operations; they take their input from, and leave their results
// in, `installer`.
void ExtractFile();
// Where an entry of the tree goes: below the target directory, or below
// the directory of --extract in its second walk.
TargetRequest FileRequest(const uint8_t* name, int length);
// The path that stops and report lines name for `r`: its directory and
// name, cut at 255. False when cut: such a path is never used as if it
// were the real one.
bool RequestPath(const TargetRequest& r, ShortStr<255>& path);
void SetProbeFile();
void SearchTarget();
void EditTargetDir();
void LaunchProgram();

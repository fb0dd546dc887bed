#pragma once
// The one process-wide record that every engine operation shares: the
// state of the run. What the command line asked for is apart, in
// engine/run_options.h.

#include <cstdint>

#include "engine/exit_status.h"
#include "engine/run_options.h"
#include "format/payload_format.h"
#include "platform/archive_file.h"
#include "platform/target_file.h"
#include "text/short_str.h"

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
  // 64-bit, as the manifest's offsets are: a zstd installer's records lie
  // past 2 GiB, where the plain format's signed 32-bit positions end (the
  // format's reader keeps a plain installer's below 2^31).
  int64_t nextPos = 0;
  int64_t markPos = 0;
  uint16_t markIndex = 0;
  uint8_t fieldX = 0;
  uint8_t fieldY = 0;
  ShortStr<FieldWidth> displayLine;

  // Where the records must end: the trailer's position (the file's end
  // while the trailer itself is read).
  int64_t payloadEnd = 0;
  bool widePositions = false;  // PayloadLayout's: a manifest of version 2 is loaded
  // Where the record being run starts (-1 while the trailer is read), and
  // what its stream decoded to: the listing and the problems show them.
  int64_t recordPos = -1;
  uint64_t decodedSize = 0;
  // What FatalStop ends the process with: every stop is an error unless the
  // user asked for it.
  uint8_t stopStatus = ExitFailed;
  // The system's reason for the failure a stop reports (PlatformLastFailure),
  // shown beside its message; null for none.
  const char* stopReason = nullptr;
  // --extract's second walk, which writes the files, below extractTop (the
  // directory of --extract, held open).
  bool extracting = false;
  PlatformDir extractTop;
  // What a stop does before its message (the driver's: the install log
  // flushed, a plan's verdict); null for nothing. Set by the driver, so
  // that the stops know nothing of the parts that stop.
  void (*beforeStop)() = nullptr;
};

extern InstallerState installer;

// The run writes files: it installs them, or it is --extract's second walk.
inline bool WritesFiles() { return (!OnlyReading() && !Planning()) || installer.extracting; }

#pragma once
// The one process-wide record that every engine operation shares.

#include <cstdint>

#include "engine/payload_format.h"
#include "engine/short_str.h"
#include "platform/files.h"

struct InstallerState {
  uint8_t textAttr = 7;
  ShortStr<67> targetDir;
  bool cwdProbed = false;
  bool resuming = false;
  ShortStr<ProbeNameLength> probeFileName;
  PlatformFile archiveFile;
  PlatformFile targetFile;
  PayloadTrailer trailer;
  uint16_t recordIndex = 0;
  RecordHeader header;
  uint16_t fileTime = 0;
  uint16_t fileDate = 0;
  ShortStr<255> message;
  int32_t nextPos = 0;
  int32_t markPos = 0;
  uint16_t markIndex = 0;
  uint8_t fieldX = 0;
  uint8_t fieldY = 0;
  ShortStr<FieldWidth> displayLine;
};

extern InstallerState installer;

// The process entry of the installer; never returns.
[[noreturn]] void RunInstaller();
// Ends the run with "Installation aborted!".
[[noreturn]] void AbortInstall();
// Ends the run with "File " + installerPath + " is corrupt!".
[[noreturn]] void ReportCorrupt();
// The decoder input for every compressed record: the installer file, never
// past nextPos, with a key poll before each block.
void ArchiveReader(uint8_t* buffer, uint16_t& count);

// Record operations of the later parts; they take their input from, and
// leave their results in, `installer`.
void ExtractFile();
void SetProbeFile();
void SearchTarget();
void EditTargetDir();
void LaunchProgram();

// Sets `message` to `text` (cut at 255) and calls FatalStop.
[[noreturn]] void StopWith(const char* text);

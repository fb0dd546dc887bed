#pragma once
// The first half of `zendrak build`: the script's statements become the
// installer's records in chain order, with each tree's directories and
// links at their points in the chain. Every limit the plan can know is
// checked here, each in one place, before a byte of the installer is
// written. A file's source is looked at, not read; build_emit.h writes the
// plan.

#include <cstdint>
#include <string>
#include <vector>

#include "format/payload_format.h"
#include "tools/build_options.h"
#include "tools/build_report.h"
#include "tools/dos_stamp.h"
#include "tools/manifest_writer.h"
#include "tools/script.h"

// Positions in an installer file are signed 32-bit.
constexpr int64_t MaxInstallerSize = INT32_MAX;
constexpr int MaxRecords = 65535;  // a count of 0 would mean 65536

// A file record: its head as planned, and the source that is read and
// compressed only when the record is written.
struct PlannedFile {
  uint8_t kind = FileAlwaysKindChar;
  DosStamp stamp;
  std::string name;   // CP437
  std::string path;   // to open
  std::string label;  // for messages, as the script names it
  ScriptPos pos;      // where its messages point
  uint16_t mode = 0;
  uint64_t size = 0;    // when planned
  bool inTree = false;  // opened without following a link
};

struct PlannedRecord {
  bool isFile = false;
  std::vector<uint8_t> bytes;  // every other record, whole (a screen's image compressed)
  PlannedFile file;
};

struct BuildPlan {
  std::vector<PlannedRecord> records;  // in chain order
  // The directories and links at their points, and an entry for every
  // record that the emitter fills in as it writes the record.
  ManifestPlan manifest;
  bool withManifest = true;
  uint64_t manifestSize = 0;  // the room between the stub and the records
  // Every screen, file and tree directory read, as opened; a tree's links
  // are left out: a link changes only by being replaced, which changes its
  // directory, and a build system would look at what it points to.
  std::vector<std::string> sources;
};

// False with the error in `report` when the statements cannot make an
// installer behind a stub of `stubSize` bytes; warnings go there too. The
// screens, read whole here, count as progress.
bool PlanBuild(const std::vector<ScriptStatement>& statements, uint64_t stubSize,
               const BuildOptions& options, BuildReport& report, BuildPlan& plan);

#pragma once
// What a build is planned as (tools/build_plan.h makes it, build_emit.h
// writes it): the records in chain order, each file's source, the zstd
// groups and the manifest's tree.

#include <cstdint>
#include <string>
#include <vector>

#include "format/payload_format.h"
#include "tools/codec_choice.h"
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

// No group: an LZSS record.
constexpr uint32_t NoGroup = 0xFFFFFFFF;

struct PlannedRecord {
  bool isFile = false;
  // A ShowText that carries bytes of zstd group `group` behind its empty
  // text: `bytes` holds its header and text fields, the size filled in as
  // the group is written.
  bool isCarrier = false;
  std::vector<uint8_t> bytes;  // every other record, whole (a screen's image compressed)
  PlannedFile file;
  uint32_t group = NoGroup;  // a file's or a carrier's
};

// A zstd group: a run of consecutive file records compressed as one frame,
// whose bytes the carriers in front of them hold (docs/format.md).
struct PlannedGroup {
  uint32_t firstCarrier = 0;
  uint32_t carriers = 0;
  uint32_t firstFile = 0;
  uint32_t files = 0;
  uint64_t size = 0;  // the files' bytes, as planned
  int level = 0;
  bool longWindow = false;
};

struct BuildPlan {
  std::vector<PlannedRecord> records;  // in chain order
  // The directories and links at their points, and an entry for every
  // record that the emitter fills in as it writes the record.
  ManifestPlan manifest;
  bool withManifest = true;
  uint64_t manifestSize = 0;         // the room between the stub and the records
  CodecChoice codec;                 // of the files: --codec, else the script's, else LZSS
  std::vector<PlannedGroup> groups;  // zstd: in chain order
  int workers = 1;                   // zstd's threads
  // Every screen, file and tree directory read, as opened; a tree's links
  // are left out: a link changes only by being replaced, which changes its
  // directory, and a build system would look at what it points to.
  std::vector<std::string> sources;
};

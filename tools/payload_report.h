#pragma once
// What `zendrak check` found in an installer, as list, check and extract
// use it: every record that passed, the manifest's tree, the warnings, and
// the first problem (tools/payload_check.h walks the installer for it).

#include <cstdint>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "format/payload_format.h"
#include "format/problems.h"
#include "tools/dos_stamp.h"

struct RecordInfo {
  int index = 0;
  int64_t offset = 0;  // of the header, from the start of the file
  RecordHeader header;
  RecordKind kind = RecordKind::FileAlways;
  uint8_t x = 0, y = 0, attr = 0;  // the text kinds
  std::string text;                // CP437: text, probe name, command or file name
  DosStamp stamp;                  // the file kinds
  int64_t dataOffset = 0;          // a stream: ScreenImage and the file kinds
  int64_t dataSize = 0;
  uint64_t decodedSize = 0;  // 0 for a file when the check did not decode it
  bool hasMode = false;      // the manifest's permission bits for a file
  uint16_t mode = 0;
  bool hasStreamHash = false;  // the manifest's checksum of the stream
  uint64_t streamHash = 0;
  // With a manifest, the record's entry: for a file also its size and
  // checksum as installed, when it gives them (ManifestDecodedKnown).
  ManifestRecord entry;
};

// A directory or symbolic link of the manifest, made before the record of
// index `point` (after the last when it is the record count).
struct TreeItem {
  bool isLink = false;
  uint32_t point = 0;
  std::string name;    // CP437
  std::string target;  // CP437, links
  uint16_t mode = 0;   // directories
  DosStamp stamp;
};

struct ManifestInfo {
  bool present = false;
  int64_t offset = 0;  // where its body starts
  int64_t size = 0;    // body and footer
  uint16_t version = 0;
  std::vector<TreeItem> items;  // directories, then links, each in chain order
  int directories = 0;
  int links = 0;
  uint32_t licences = 0, bars = 0;
  std::string logName;  // CP437: the script's log-name; "" for none
};

// `where`: "trailer at offset N", "record I at offset N" or empty; the
// same place in parts, for `--json`.
struct PayloadNote {
  std::string where;
  std::string text;
  ProblemPlace place = ProblemPlace::File;
  int64_t offset = 0;                    // of the place
  uint32_t index = 0;                    // a record's
  std::string name;                      // CP437: a directory's or a link's
  ProblemKind kind = ProblemKind::None;  // a problem's
};

struct PayloadReport {
  int64_t fileSize = 0;
  std::string machine;  // the stub's, from its ELF header: "x86_64", "aarch64"; empty for another
  int64_t trailerOffset = 0;
  PayloadTrailer trailer;
  uint32_t runCount = 0;              // records the installer runs
  std::vector<RecordInfo> records;    // every record that passed
  std::vector<ManifestGroup> groups;  // the manifest's zstd groups
  ManifestInfo manifest;
  std::vector<PayloadNote> warnings;
  bool sound = false;
  PayloadNote problem;  // the first one, when not sound
};

// A problem of the format's reader in its words.
PayloadNote NoteOf(const Problem& problem);
// "FILE: where: text"
std::string FormatNote(const std::string& file, const PayloadNote& note);

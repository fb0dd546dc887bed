#pragma once
// The manifest as the tool writes it: what the build learns about the tree
// and the records, encoded in the layout of format/manifest_format.h, of
// version 2: the sections the plan fills, in their order.

#include <cstdint>
#include <string>
#include <vector>

#include "format/manifest_format.h"

struct PlannedDirectory {
  uint32_t point = 0;
  std::string name;  // CP437
  uint16_t mode = 0;
  uint16_t time = 0, date = 0;
};

struct PlannedLink {
  uint32_t point = 0;
  std::string name;    // CP437
  std::string target;  // CP437
  uint16_t time = 0, date = 0;
};

// A licence at its point: its text (CP437 lines) compressed, with its size
// and checksum as it decodes.
struct PlannedText {
  uint32_t point = 0;
  std::vector<uint8_t> compressed;
  uint32_t size = 0;
  uint64_t hash = 0;
};

// A progress bar from its point on.
struct PlannedBar {
  uint32_t point = 0;
  uint8_t x = 0, y = 0, attr = 0, width = 0;
};

struct ManifestPlan {
  // One per record, in chain order; a file record's with its mode and
  // decoded size and checksum.
  std::vector<ManifestRecord> records;
  std::vector<PlannedDirectory> directories;
  std::vector<PlannedLink> links;
  std::vector<ManifestGroup> groups{};  // a zstd build's, in chain order
  std::vector<PlannedText> texts{};
  std::vector<PlannedBar> bars{};
  std::string logName{};  // CP437: the script's log-name; "" for the installer's own name
};

// Body and footer together; ManifestMaxBodySize + 1 + footer when too large.
uint64_t ManifestBlockSize(const ManifestPlan& plan);

// The body and footer, ready to stand between the image and payloadStart.
std::vector<uint8_t> EncodeManifest(const ManifestPlan& plan, uint32_t payloadStart,
                                    uint32_t imageSize, uint64_t imageHash);

// The footer behind the `bodySize` bytes of `block`, with their checksum.
void SealManifest(uint8_t* block, size_t bodySize, uint16_t version);
// The directories and links of `plan` into their tables, which are alike in
// both versions, and their names and targets into the strings.
void EncodeTreeEntries(const ManifestPlan& plan, uint8_t* directories, uint8_t* links,
                       uint8_t* strings);
// The tree's names and targets, then the log name.
uint64_t ManifestStringsSize(const ManifestPlan& plan);
// The licences and bars of `plan` into their tables, the licences' bytes
// into the blobs.
void EncodePointEntries(const ManifestPlan& plan, uint8_t* texts, uint8_t* bars, uint8_t* blobs);
uint64_t ManifestBlobsSize(const ManifestPlan& plan);

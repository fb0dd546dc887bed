#pragma once
// `zendrak extract`: the files of a sound installer, written into one
// directory and never outside it.

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_listing.h"
#include "tools/installer_bytes.h"
#include "tools/payload_report.h"

struct ExtractedFile {
  ExtractedKind kind = ExtractedKind::File;
  std::string name;    // UTF-8
  std::string text;    // the name as the record holds it (CP437)
  std::string target;  // Link: as the manifest holds it (CP437)
  uint64_t size = 0;
  bool stamped = false;
};

// Writes every file record of `report` (which must be sound) below `dir`,
// and the directories and links of its manifest at their places in the
// chain, by the installer's rules: the stored bits less the umask, missing
// directories made, never through a link, links as stored. Refuses, before
// anything is written, names that would leave `dir`. Each file is written
// as the installer writes a FileAlways file; with a manifest its stream is
// checked against its checksum again as it is written. False with one line
// in `error`.
bool ExtractFiles(InstallerBytes& bytes, const PayloadReport& report, const std::string& dir,
                  std::vector<ExtractedFile>& done, std::string& error);

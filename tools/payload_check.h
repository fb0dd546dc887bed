#pragma once
// Walks an installer file's payload the way the installer does and says
// whether it is sound. Every byte is outside input: nothing here trusts a
// size, a position or a count, and every walk ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/payload_format.h"
#include "engine/record_listing.h"
#include "tools/dos_stamp.h"
#include "tools/installer_bytes.h"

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
};

// `where`: "trailer at offset N", "record I at offset N" or empty.
struct PayloadNote {
  std::string where;
  std::string text;
};

struct PayloadReport {
  int64_t fileSize = 0;
  std::string machine;  // the stub's, from its ELF header: "x86_64", "aarch64"; empty for another
  int64_t trailerOffset = 0;
  PayloadTrailer trailer;
  uint32_t runCount = 0;            // records the installer runs
  std::vector<RecordInfo> records;  // every record that passed
  ManifestInfo manifest;
  std::vector<PayloadNote> warnings;
  bool sound = false;
  PayloadNote problem;  // the first one, when not sound
};

// `decodeFiles` false leaves the file records' streams undecoded (their
// decodedSize 0), for a caller that decodes them anyway: nothing about
// their soundness depends on it. Bytes that cannot be read (a file cut
// short while it is read) are the problem of the record they belong to.
PayloadReport CheckPayload(InstallerBytes& bytes, bool decodeFiles = true);
PayloadReport CheckPayload(const uint8_t* data, size_t size, bool decodeFiles = true);

// "FILE: where: text"
std::string FormatNote(const std::string& file, const PayloadNote& note);

// Whether the file carries a payload at all, sound or not: the record
// magic where the trailer's payloadStart points, or a trailer whose check
// value holds for some records. A file with neither (a program, a script)
// is not an installer. False too when those bytes cannot be read
// (bytes.Error() then says why).
bool CarriesPayload(InstallerBytes& bytes);
bool CarriesPayload(const uint8_t* data, size_t size);

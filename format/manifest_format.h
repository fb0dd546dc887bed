#pragma once
// The manifest: an optional block between the stub and payloadStart that
// carries what the record format cannot (docs/format.md has the layout):
//
//   [image][manifest body][footer: 32 bytes][records ...][trailer]
//                                           ^ payloadStart
//
// A checksum for the head and the stream of every record, the permission
// bits of file records, and the directories and symbolic links of the tree,
// each with the point in the chain where it is made. A reader of the plain
// format never looks before payloadStart and sees the same chain.
//
// Every byte here is outside input: the parser trusts no size, offset or
// count, allocates nothing and hands out views into the caller's bytes.

#include <cstddef>
#include <cstdint>

#include "format/payload_format.h"

constexpr uint8_t ManifestMagic[8] = {'Z', 'D', 'K', 'M', 'N', 'F', 'S', 'T'};
constexpr uint16_t ManifestVersion = 1;
constexpr int ManifestFooterSize = 32;
constexpr int ManifestHeaderSize = 40;
constexpr int ManifestRecordSize = 24;
constexpr int ManifestDirectorySize = 16;
constexpr int ManifestLinkSize = 20;
// No sound installer needs more; a stub refuses to load more.
constexpr uint32_t ManifestMaxBodySize = 64u << 20;
constexpr uint16_t ManifestMaxNameLength = 255;
constexpr uint16_t ManifestMaxTargetLength = 4095;
constexpr uint16_t ManifestMaxMode = 0777;
// Record flags.
constexpr uint16_t ManifestModeGiven = 1;

// The bytes of a record, from its header on, that its head checksum covers:
// the header for a ScreenImage; header, time, date and name for the file
// kinds; the whole record for the kinds without a stream.
inline int64_t RecordHeadLength(const RecordHeader& h, uint8_t nameLength) {
  RecordKind k = KindOf(h.kind);
  if (k == RecordKind::ScreenImage) return RecordHeaderSize;
  if (IsFileKind(k)) return RecordHeaderSize + FileBodyFixedSize + nameLength;
  return RecordHeaderSize + static_cast<int64_t>(h.size);
}

enum class FooterState {
  Absent,   // neither copy of the magic: a plain installer
  Present,  // at least one copy: the footer and body must then be sound
};

struct ManifestFooter {
  bool magicsAgree = false;  // both copies intact
  uint32_t bodySize = 0;
  uint16_t version = 0;
  uint16_t reserved = 0;
  uint64_t checksum = 0;  // XXH64 of the body and the footer's first 16 bytes
};

// `p`: the 32 bytes that end at payloadStart. The magic is there twice, so
// that no single damaged byte makes a manifest look absent.
FooterState DecodeManifestFooter(const uint8_t* p, ManifestFooter& footer);
void EncodeManifestFooter(const ManifestFooter& footer, uint8_t* p);
// What the footer's checksum covers besides the body.
constexpr int ManifestFooterCoveredSize = 16;

struct ManifestRecord {
  uint32_t offset = 0;  // of the record's header, from the file's start
  uint16_t mode = 0;    // permission bits when flags has ManifestModeGiven
  uint16_t flags = 0;
  uint64_t headHash = 0;  // the record's bytes in front of its stream (all of it without one)
  uint64_t dataHash = 0;  // its stream (ScreenImage, files); of nothing otherwise
};

struct ManifestDirectory {
  uint32_t point = 0;  // made before the record of this index (recordCount: after the last)
  const uint8_t* name = nullptr;  // CP437, relative to the target directory
  uint16_t nameLength = 0;
  uint16_t mode = 0;
  uint16_t time = 0, date = 0;  // MS-DOS stamp, as file records carry it
};

struct ManifestLink {
  uint32_t point = 0;
  const uint8_t* name = nullptr;
  uint16_t nameLength = 0;
  const uint8_t* target = nullptr;  // CP437, stored as the link holds it
  uint16_t targetLength = 0;
  uint16_t time = 0, date = 0;
};

struct ManifestHeader {
  uint32_t payloadStart = 0;
  uint32_t recordCount = 0;
  uint32_t directoryCount = 0;
  uint32_t linkCount = 0;
  uint32_t stringsSize = 0;
  uint32_t imageSize = 0;  // the bytes in front of the manifest
  uint64_t imageHash = 0;
};

// A parsed manifest: views into the body it was parsed from.
struct ManifestView {
  ManifestHeader header;
  const uint8_t* records = nullptr;
  const uint8_t* directories = nullptr;
  const uint8_t* links = nullptr;
  const uint8_t* strings = nullptr;
};

enum class ManifestError {
  None,
  FooterMagic,  // one copy of the magic damaged
  UnknownVersion,
  TooLarge,  // beyond ManifestMaxBodySize or the bytes before it
  Checksum,
  Reserved,      // a reserved field is not zero
  Sizes,         // the tables and strings do not add up to the body
  PayloadStart,  // differs from the trailer's
  RecordCount,   // differs from the trailer's
  ImageSize,     // the image does not end where the manifest starts
  RecordOffset,  // not the chain's first, not increasing, past the trailer
  RecordFlags,   // an unknown flag or a mode beyond 0777
  Point,         // beyond the chain, or out of order
  Name,          // empty, too long, outside the strings, a zero byte
  Mode,          // a directory mode beyond 0777
};

const char* ManifestErrorText(ManifestError e);

// Where the body must start for a footer that ends at `payloadStart`; -1
// when it cannot lie in the file.
int64_t ManifestBodyStart(const ManifestFooter& footer, int64_t payloadStart);

// Checks everything about `body` (footer.bodySize bytes, read from
// ManifestBodyStart) against the footer `footerBytes` and the trailer.
// `trailerOffset` is where the trailer starts. On success `view` points
// into `body`.
ManifestError ParseManifest(const uint8_t* body, const uint8_t* footerBytes,
                            const ManifestFooter& footer, const PayloadTrailer& trailer,
                            int64_t trailerOffset, ManifestView& view);

// Entries of a parsed manifest; the index must be below its count.
ManifestRecord ManifestRecordAt(const ManifestView& v, uint32_t index);
ManifestDirectory ManifestDirectoryAt(const ManifestView& v, uint32_t index);
ManifestLink ManifestLinkAt(const ManifestView& v, uint32_t index);
// Where record `index` must end: where the next one starts, the last at
// the trailer (`trailerOffset`).
inline int64_t ManifestRecordEnd(const ManifestView& v, uint32_t index, int64_t trailerOffset) {
  return index + 1 < v.header.recordCount ? ManifestRecordAt(v, index + 1).offset : trailerOffset;
}
// Only their points, for the lookups before every record.
inline uint32_t ManifestDirectoryPoint(const ManifestView& v, uint32_t index) {
  return ReadLe32(v.directories + static_cast<size_t>(index) * ManifestDirectorySize);
}
inline uint32_t ManifestLinkPoint(const ManifestView& v, uint32_t index) {
  return ReadLe32(v.links + static_cast<size_t>(index) * ManifestLinkSize);
}

// Encoders for the tool, which writes what the parser reads.
void EncodeManifestHeader(const ManifestHeader& h, uint8_t* p);
void EncodeManifestRecord(const ManifestRecord& r, uint8_t* p);
// `nameOffset`, `targetOffset`: where the strings lie in the strings block.
void EncodeManifestDirectory(const ManifestDirectory& d, uint32_t nameOffset, uint8_t* p);
void EncodeManifestLink(const ManifestLink& l, uint32_t nameOffset, uint32_t targetOffset,
                        uint8_t* p);

// The body's size for these counts; ManifestMaxBodySize + 1 beyond it.
uint64_t ManifestBodySize(uint64_t records, uint64_t directories, uint64_t links,
                          uint64_t stringsSize);

#pragma once
// The manifest: an optional block between the stub and payloadStart that
// carries what the record format cannot (docs/format.md has the layout):
//
//   [image][manifest body][footer: 32 bytes][records ...][trailer]
//                                           ^ payloadStart
//
// A checksum for the head and the stream of every record, the permission
// bits, size and checksum as installed of file records, and the
// directories and symbolic links of the tree, each with the point in the
// chain where it is made. A reader of the plain format never looks before
// payloadStart and sees the same chain.
//
// Every byte here is outside input: the parser trusts no size, offset or
// count, allocates nothing and hands out views into the caller's bytes.

#include <cstddef>
#include <cstdint>

#include "format/payload_format.h"

constexpr uint8_t ManifestMagic[8] = {'Z', 'D', 'K', 'M', 'N', 'F', 'S', 'T'};
// Version 1 is read forever (the installers of earlier releases carry it);
// the tool writes version 2.
constexpr uint16_t ManifestVersion1 = 1;
constexpr uint16_t ManifestVersion = 2;
constexpr int ManifestFooterSize = 32;
// Version 1: a fixed header, then the tables in a fixed order.
constexpr int ManifestV1HeaderSize = 40;
constexpr int ManifestV1RecordSize = 24;
// Version 2: a header, a table of sections, the sections.
constexpr int ManifestHeaderSize = 32;
constexpr int ManifestSectionEntrySize = 16;
constexpr int ManifestRecordSize = 48;
// Directories and links are alike in both versions.
constexpr int ManifestDirectorySize = 16;
constexpr int ManifestLinkSize = 20;
// Licences and progress bars at points (version 2).
constexpr int ManifestTextSize = 24;
constexpr int ManifestBarSize = 8;
// What the install keeps beside the files (version 2): the install log's name.
constexpr int ManifestInstallSize = 8;
// A log name's characters at most: in UTF-8, with ".log.partial" behind it,
// it stays within a file name of 255 bytes.
constexpr uint16_t ManifestMaxLogNameLength = 80;
// A licence's text at most, decoded: the installer holds it whole.
constexpr uint32_t ManifestMaxTextSize = 1u << 20;
// No sound installer needs more; a stub refuses to load more.
constexpr uint32_t ManifestMaxBodySize = 64u << 20;
constexpr uint16_t ManifestMaxNameLength = 255;
constexpr uint16_t ManifestMaxTargetLength = 4095;
constexpr uint16_t ManifestMaxMode = 0777;

// Record flags.
constexpr uint16_t ManifestModeGiven = 1;
constexpr uint16_t ManifestDecodedKnown = 2;  // decodedSize and decodedHash hold (file records)
// A ShowText of an empty text that carries bytes of its zstd group past
// what the plain format reads: its head is its header and text fields
// (CarrierHeadLength), its dataHash covers the bytes behind them.
constexpr uint16_t ManifestCarrier = 4;
// The flags a reader of each version knows; any other is refused.
constexpr uint16_t ManifestV1RecordFlags = ManifestModeGiven;
constexpr uint16_t ManifestRecordFlags = ManifestModeGiven | ManifestDecodedKnown | ManifestCarrier;
// A record in no group (every LZSS record; all of version 1).
constexpr uint32_t ManifestNoGroup = 0xFFFFFFFF;

// The sections of version 2, in the order they must stand. Every type
// changes what an install does, so none is optional to a reader: an
// unknown one is refused. A new type: its number here, its entry size in
// ManifestSectionEntryBytes, where it lands in the view (manifest_format.cc,
// BindSection), its checks beside CheckRecords, and its encoding in
// tools/manifest_writer.cc.
enum class ManifestSectionType : uint16_t {
  Records = 1,      // ManifestRecordSize each, recordCount of them; required
  Directories = 2,  // ManifestDirectorySize each
  Links = 3,        // ManifestLinkSize each
  Strings = 4,      // bytes: names and targets, CP437, no terminators
  Groups = 5,       // ManifestGroupSize each: the solid zstd groups
  Texts = 6,        // ManifestTextSize each: licences at points, their bytes in Blobs
  Progress = 7,     // ManifestBarSize each: progress bars at points
  Install = 8,      // ManifestInstallSize, at most one: the install log's name
  Blobs = 9,        // bytes: the texts, compressed
};
constexpr uint16_t ManifestLastSectionType = 9;
constexpr int ManifestGroupSize = 40;
// A carrier's head: its header, x, y, attr and a text length of 0.
constexpr int64_t CarrierHeadLength = RecordHeaderSize + TextBodyFixedSize + 1;
// The one codec of a group, and the windows a group may declare.
constexpr uint8_t ManifestCodecZstd = 1;
constexpr uint8_t ManifestMinWindowLog = 10;
// The installer's own limit, zstd's default for decoders (codec/zstd_decoder.h):
// a manifest that declares a larger window is refused before anything runs.
constexpr uint8_t ManifestMaxWindowLog = 27;

// The bytes of one entry of a known section type (a section of bytes: 1);
// 0 for a type this reader does not know.
constexpr uint32_t ManifestSectionEntryBytes(uint16_t type) {
  switch (type) {
    case static_cast<uint16_t>(ManifestSectionType::Records):
      return ManifestRecordSize;
    case static_cast<uint16_t>(ManifestSectionType::Directories):
      return ManifestDirectorySize;
    case static_cast<uint16_t>(ManifestSectionType::Links):
      return ManifestLinkSize;
    case static_cast<uint16_t>(ManifestSectionType::Texts):
      return ManifestTextSize;
    case static_cast<uint16_t>(ManifestSectionType::Progress):
      return ManifestBarSize;
    case static_cast<uint16_t>(ManifestSectionType::Install):
      return ManifestInstallSize;
    case static_cast<uint16_t>(ManifestSectionType::Strings):
    case static_cast<uint16_t>(ManifestSectionType::Blobs):
      return 1;
    case static_cast<uint16_t>(ManifestSectionType::Groups):
      return ManifestGroupSize;
    default:
      return 0;
  }
}

// An entry of the section table.
struct ManifestSectionEntry {
  uint16_t type = 0;
  uint16_t flags = 0;   // none defined: a reader refuses any
  uint32_t count = 0;   // entries
  uint32_t offset = 0;  // from the body's start
  uint32_t size = 0;    // bytes: count times the entry's size
};
ManifestSectionEntry DecodeManifestSectionEntry(const uint8_t* p);
void EncodeManifestSectionEntry(const ManifestSectionEntry& s, uint8_t* p);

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

// A record's entry, in version 2's fields whatever the version read: a
// version 1 entry has its offset widened, the decoded data unknown and no
// group.
struct ManifestRecord {
  uint64_t offset = 0;  // of the record's header, from the file's start
  uint16_t mode = 0;    // permission bits when flags has ManifestModeGiven
  uint16_t flags = 0;
  uint32_t group = ManifestNoGroup;
  uint64_t headHash = 0;  // the record's bytes in front of its stream (all of it without one)
  uint64_t dataHash = 0;  // its stream (ScreenImage, files); of nothing otherwise
  // With ManifestDecodedKnown: the file as installed, its size and XXH64.
  uint64_t decodedSize = 0;
  uint64_t decodedHash = 0;
};

// A solid zstd group: the file records firstFile.. whose data, in chain
// order, are one zstd frame, which the carriers firstCarrier.. hold back to
// back behind their text fields. The carriers stand in front of the files.
struct ManifestGroup {
  uint32_t firstCarrier = 0;
  uint32_t carrierCount = 0;
  uint32_t firstFile = 0;
  uint32_t fileCount = 0;
  uint8_t codec = ManifestCodecZstd;
  uint8_t level = 0;         // as built; for the listing
  uint8_t windowLog = 0;     // the frame's window: the decoder's memory
  uint64_t decodedSize = 0;  // the files' bytes, the sum of their decodedSize
  uint64_t carriedSize = 0;  // the frame's bytes, the sum of what the carriers carry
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

// A licence the user accepts before record `point` runs: its text (CP437
// lines joined by LF) compressed as a screen's stream, `size` bytes and
// XXH64 `hash` once decoded.
struct ManifestText {
  uint32_t point = 0;  // below recordCount: a record follows it
  const uint8_t* compressed = nullptr;
  uint32_t compressedSize = 0;
  uint32_t size = 0;  // 1..ManifestMaxTextSize
  uint64_t hash = 0;
};

// A progress bar from record `point` on: `width` cells and the percentage
// at (x, y), x + width + 5 within the row.
struct ManifestBar {
  uint32_t point = 0;  // below recordCount
  uint8_t x = 0, y = 0, attr = 0, width = 0;
};

// What the script says of the install itself; an absent section gives
// nothing (the log takes the installer's own name).
struct ManifestInstall {
  const uint8_t* logName = nullptr;  // CP437, a file name: no '/', not "." or ".."
  uint16_t logNameLength = 0;        // 0: none given; else 1..ManifestMaxLogNameLength
};

// The header of either version; a section's count where version 2 keeps it
// in its table (an absent section: 0).
struct ManifestHeader {
  uint16_t version = 0;
  uint32_t payloadStart = 0;
  uint32_t recordCount = 0;
  uint32_t directoryCount = 0;
  uint32_t linkCount = 0;
  uint32_t stringsSize = 0;
  uint32_t groupCount = 0;
  uint32_t textCount = 0;  // version 2
  uint32_t barCount = 0;
  uint32_t blobsSize = 0;
  uint32_t installCount = 0;  // 0 or 1
  uint32_t imageSize = 0;     // the bytes in front of the manifest
  uint64_t imageHash = 0;
  uint32_t sectionCount = 0;  // version 2
};

// A parsed manifest of either version: views into the body it was parsed
// from. A new section's entries get their pointer here and their count in
// the header.
struct ManifestView {
  ManifestHeader header;
  const uint8_t* records = nullptr;  // ManifestRecordSize each, version 1 ManifestV1RecordSize
  const uint8_t* directories = nullptr;
  const uint8_t* links = nullptr;
  const uint8_t* strings = nullptr;
  const uint8_t* groups = nullptr;
  const uint8_t* texts = nullptr;
  const uint8_t* bars = nullptr;
  const uint8_t* install = nullptr;
  const uint8_t* blobs = nullptr;
  // When the parse failed: the version or section type the error names.
  uint32_t named = 0;
};

// What is wrong with a manifest; format/problems.h words each.
enum class ManifestError {
  None,
  FooterMagic,  // one copy of the magic damaged
  UnknownVersion,
  TooLarge,  // beyond ManifestMaxBodySize or the bytes before it
  Checksum,
  Reserved,        // a reserved field is not zero
  Sizes,           // the header, tables and strings do not add up to the body
  UnknownSection,  // version 2: a section type this reader does not know (named)
  SectionFlags,    // a section with flags (named)
  SectionOrder,    // a type after a greater or equal one (named)
  SectionPlace,    // a section not where the one before it ends (named)
  SectionSize,     // a size that is not its count of entries (named)
  RecordsSection,  // no Records section, or not of recordCount entries
  PayloadStart,    // differs from the trailer's
  RecordCount,     // differs from the trailer's
  ImageSize,       // the image does not end where the manifest starts
  RecordOffset,    // not the chain's first, not increasing, past the trailer
  RecordFlags,     // an unknown flag, a mode beyond 0777, a field its flag does not give
  RecordGroup,     // a group the manifest does not have, or a record its group does not hold
  Group,           // a group's records, codec, window or sizes do not hold together
  Point,           // beyond the chain, or out of order
  Name,            // empty, too long, outside the strings, a zero byte
  Mode,            // a directory mode beyond 0777
  Text,  // a licence out of order, at or past the chain's end, outside the blobs, of no size or too
         // large
  Bar,   // a progress bar out of order, at or past the chain's end, or outside the screen
  Install,  // more than one, a reserved field, a log name that is no sound file name
};

// Where the body must start for a footer that ends at `payloadStart`; -1
// when it cannot lie in the file.
int64_t ManifestBodyStart(const ManifestFooter& footer, int64_t payloadStart);

// Checks everything about `body` (footer.bodySize bytes, read from
// ManifestBodyStart) against the footer `footerBytes` and the trailer,
// whichever version it is. `trailerOffset` is where the trailer starts. On
// success `view` points into `body`.
ManifestError ParseManifest(const uint8_t* body, const uint8_t* footerBytes,
                            const ManifestFooter& footer, const PayloadTrailer& trailer,
                            int64_t trailerOffset, ManifestView& view);

// Entries of a parsed manifest; the index must be below its count.
ManifestRecord ManifestRecordAt(const ManifestView& v, uint32_t index);
ManifestDirectory ManifestDirectoryAt(const ManifestView& v, uint32_t index);
ManifestLink ManifestLinkAt(const ManifestView& v, uint32_t index);
ManifestGroup ManifestGroupAt(const ManifestView& v, uint32_t index);
inline uint32_t ManifestGroupCount(const ManifestView& v) { return v.header.groupCount; }
ManifestText ManifestTextAt(const ManifestView& v, uint32_t index);
ManifestBar ManifestBarAt(const ManifestView& v, uint32_t index);
ManifestInstall ManifestInstallOf(const ManifestView& v);
// Where record `index` starts.
inline int64_t ManifestRecordOffset(const ManifestView& v, uint32_t index) {
  if (v.header.version == ManifestVersion1)
    return ReadLe32(v.records + static_cast<size_t>(index) * ManifestV1RecordSize);
  return static_cast<int64_t>(
      ReadLe64(v.records + static_cast<size_t>(index) * ManifestRecordSize));
}
// Where record `index` must end: where the next one starts, the last at
// the trailer (`trailerOffset`).
inline int64_t ManifestRecordEnd(const ManifestView& v, uint32_t index, int64_t trailerOffset) {
  return index + 1 < v.header.recordCount ? ManifestRecordOffset(v, index + 1) : trailerOffset;
}
// Only their points, for the lookups before every record.
inline uint32_t ManifestDirectoryPoint(const ManifestView& v, uint32_t index) {
  return ReadLe32(v.directories + static_cast<size_t>(index) * ManifestDirectorySize);
}
inline uint32_t ManifestLinkPoint(const ManifestView& v, uint32_t index) {
  return ReadLe32(v.links + static_cast<size_t>(index) * ManifestLinkSize);
}

// Encoders for the tool, which writes what the parser reads: version 2's
// header (`h.sectionCount` sections follow it) and record entry.
void EncodeManifestHeader(const ManifestHeader& h, uint8_t* p);
void EncodeManifestRecord(const ManifestRecord& r, uint8_t* p);
void EncodeManifestGroup(const ManifestGroup& g, uint8_t* p);
// Both versions' directory and link entries. `nameOffset`, `targetOffset`:
// where the strings lie in the strings.
void EncodeManifestDirectory(const ManifestDirectory& d, uint32_t nameOffset, uint8_t* p);
void EncodeManifestLink(const ManifestLink& l, uint32_t nameOffset, uint32_t targetOffset,
                        uint8_t* p);
// `compressedOffset`: where the text's bytes lie in the blobs.
void EncodeManifestText(const ManifestText& t, uint32_t compressedOffset, uint8_t* p);
void EncodeManifestBar(const ManifestBar& b, uint8_t* p);
// `nameOffset`: where the log name lies in the strings.
void EncodeManifestInstall(const ManifestInstall& i, uint32_t nameOffset, uint8_t* p);
// Version 1, which the tool no longer writes: for the tests, which make
// installers of earlier releases.
void EncodeManifestV1Header(const ManifestHeader& h, uint8_t* p);
void EncodeManifestV1Record(const ManifestRecord& r, uint8_t* p);

// A version 1 body's size for these counts; ManifestMaxBodySize + 1
// beyond it.
uint64_t ManifestV1BodySize(uint64_t records, uint64_t directories, uint64_t links,
                            uint64_t stringsSize);

#include "format/manifest_format.h"

#include <cstring>

#include "format/xxh64.h"

namespace {

bool MagicAt(const uint8_t* p) { return std::memcmp(p, ManifestMagic, sizeof ManifestMagic) == 0; }

bool NameIsSound(const ManifestView& v, uint32_t offset, uint16_t length, uint16_t maxLength) {
  if (length == 0 || length > maxLength) return false;
  if (offset > v.header.stringsSize || length > v.header.stringsSize - offset) return false;
  return std::memchr(v.strings + offset, 0, length) == nullptr;
}

ManifestError CheckRecords(const ManifestView& v, int64_t trailerOffset) {
  int64_t last = -1;
  for (uint32_t i = 0; i < v.header.recordCount; ++i) {
    ManifestRecord r = ManifestRecordAt(v, i);
    int64_t offset = r.offset;
    bool placed = i == 0 ? offset == v.header.payloadStart : offset >= last + RecordHeaderSize;
    if (!placed || offset + RecordHeaderSize > trailerOffset) return ManifestError::RecordOffset;
    if ((r.flags & ~ManifestModeGiven) != 0 || r.mode > ManifestMaxMode)
      return ManifestError::RecordFlags;
    if (!(r.flags & ManifestModeGiven) && r.mode != 0) return ManifestError::RecordFlags;
    last = offset;
  }
  return ManifestError::None;
}

ManifestError CheckDirectories(const ManifestView& v) {
  uint32_t point = 0;
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    const uint8_t* p = v.directories + static_cast<size_t>(i) * ManifestDirectorySize;
    uint32_t at = ReadLe32(p);
    if (at < point || at > v.header.recordCount) return ManifestError::Point;
    point = at;
    if (!NameIsSound(v, ReadLe32(p + 4), ReadLe16(p + 8), ManifestMaxNameLength))
      return ManifestError::Name;
    if (ReadLe16(p + 10) > ManifestMaxMode) return ManifestError::Mode;
  }
  return ManifestError::None;
}

ManifestError CheckLinks(const ManifestView& v) {
  uint32_t point = 0;
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    const uint8_t* p = v.links + static_cast<size_t>(i) * ManifestLinkSize;
    uint32_t at = ReadLe32(p);
    if (at < point || at > v.header.recordCount) return ManifestError::Point;
    point = at;
    if (!NameIsSound(v, ReadLe32(p + 4), ReadLe16(p + 8), ManifestMaxNameLength) ||
        !NameIsSound(v, ReadLe32(p + 12), ReadLe16(p + 10), ManifestMaxTargetLength))
      return ManifestError::Name;
  }
  return ManifestError::None;
}

}  // namespace

const char* ManifestErrorText(ManifestError e) {
  switch (e) {
    case ManifestError::None:
      return "sound";
    case ManifestError::FooterMagic:
      return "one copy of the footer's magic is damaged";
    case ManifestError::UnknownVersion:
      return "unknown manifest version";
    case ManifestError::TooLarge:
      return "the manifest's size does not fit before payloadStart";
    case ManifestError::Checksum:
      return "the manifest does not match its checksum";
    case ManifestError::Reserved:
      return "a reserved field is not zero";
    case ManifestError::Sizes:
      return "the tables and strings do not add up to the manifest's size";
    case ManifestError::PayloadStart:
      return "payloadStart differs from the trailer's";
    case ManifestError::RecordCount:
      return "the record count differs from the trailer's";
    case ManifestError::ImageSize:
      return "the image size is not where the manifest starts";
    case ManifestError::RecordOffset:
      return "a record offset is out of order or beyond the payload";
    case ManifestError::RecordFlags:
      return "a record carries unknown flags or a mode beyond 0777";
    case ManifestError::Point:
      return "a directory or link is placed beyond the chain or out of order";
    case ManifestError::Name:
      return "a directory or link name or target is empty, too long or outside the strings";
    case ManifestError::Mode:
      return "a directory mode is beyond 0777";
  }
  return "damaged";
}

FooterState DecodeManifestFooter(const uint8_t* p, ManifestFooter& footer) {
  bool first = MagicAt(p);
  bool second = MagicAt(p + 24);
  footer = ManifestFooter{};
  if (!first && !second) return FooterState::Absent;
  footer.magicsAgree = first && second;
  footer.bodySize = ReadLe32(p + 8);
  footer.version = ReadLe16(p + 12);
  footer.reserved = ReadLe16(p + 14);
  footer.checksum = ReadLe64(p + 16);
  return FooterState::Present;
}

void EncodeManifestFooter(const ManifestFooter& footer, uint8_t* p) {
  std::memcpy(p, ManifestMagic, sizeof ManifestMagic);
  WriteLe32(p + 8, footer.bodySize);
  WriteLe16(p + 12, footer.version);
  WriteLe16(p + 14, footer.reserved);
  WriteLe64(p + 16, footer.checksum);
  std::memcpy(p + 24, ManifestMagic, sizeof ManifestMagic);
}

int64_t ManifestBodyStart(const ManifestFooter& footer, int64_t payloadStart) {
  int64_t start = payloadStart - ManifestFooterSize - static_cast<int64_t>(footer.bodySize);
  return start < 0 ? -1 : start;
}

uint64_t ManifestBodySize(uint64_t records, uint64_t directories, uint64_t links,
                          uint64_t stringsSize) {
  constexpr uint64_t Beyond = uint64_t{ManifestMaxBodySize} + 1;
  if (records > Beyond || directories > Beyond || links > Beyond || stringsSize > Beyond)
    return Beyond;
  uint64_t size = ManifestHeaderSize + records * ManifestRecordSize +
                  directories * ManifestDirectorySize + links * ManifestLinkSize + stringsSize;
  return size > ManifestMaxBodySize ? Beyond : size;
}

ManifestError ParseManifest(const uint8_t* body, const uint8_t* footerBytes,
                            const ManifestFooter& footer, const PayloadTrailer& trailer,
                            int64_t trailerOffset, ManifestView& view) {
  view = ManifestView{};
  if (!footer.magicsAgree) return ManifestError::FooterMagic;
  if (footer.bodySize > ManifestMaxBodySize || ManifestBodyStart(footer, trailer.payloadStart) < 0)
    return ManifestError::TooLarge;
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, body, footer.bodySize);
  Xxh64Add(hash, footerBytes, ManifestFooterCoveredSize);
  if (Xxh64Digest(hash) != footer.checksum) return ManifestError::Checksum;
  // Only now is the version trusted to be the one that was written.
  if (footer.version != ManifestVersion) return ManifestError::UnknownVersion;
  if (footer.reserved != 0) return ManifestError::Reserved;
  if (footer.bodySize < ManifestHeaderSize) return ManifestError::Sizes;

  ManifestHeader& h = view.header;
  h.payloadStart = ReadLe32(body);
  h.recordCount = ReadLe32(body + 4);
  h.directoryCount = ReadLe32(body + 8);
  h.linkCount = ReadLe32(body + 12);
  h.stringsSize = ReadLe32(body + 16);
  h.imageSize = ReadLe32(body + 20);
  h.imageHash = ReadLe64(body + 24);
  if (ReadLe64(body + 32) != 0) return ManifestError::Reserved;
  if (ManifestBodySize(h.recordCount, h.directoryCount, h.linkCount, h.stringsSize) !=
      footer.bodySize)
    return ManifestError::Sizes;
  if (static_cast<int64_t>(h.payloadStart) != trailer.payloadStart)
    return ManifestError::PayloadStart;
  if (h.recordCount != static_cast<uint16_t>(trailer.recordCount) || h.recordCount == 0)
    return ManifestError::RecordCount;
  if (static_cast<int64_t>(h.imageSize) != ManifestBodyStart(footer, trailer.payloadStart))
    return ManifestError::ImageSize;

  view.records = body + ManifestHeaderSize;
  view.directories = view.records + static_cast<size_t>(h.recordCount) * ManifestRecordSize;
  view.links = view.directories + static_cast<size_t>(h.directoryCount) * ManifestDirectorySize;
  view.strings = view.links + static_cast<size_t>(h.linkCount) * ManifestLinkSize;
  ManifestError e = CheckRecords(view, trailerOffset);
  if (e == ManifestError::None) e = CheckDirectories(view);
  if (e == ManifestError::None) e = CheckLinks(view);
  if (e != ManifestError::None) view = ManifestView{};
  return e;
}

ManifestRecord ManifestRecordAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.records + static_cast<size_t>(index) * ManifestRecordSize;
  ManifestRecord r;
  r.offset = ReadLe32(p);
  r.mode = ReadLe16(p + 4);
  r.flags = ReadLe16(p + 6);
  r.headHash = ReadLe64(p + 8);
  r.dataHash = ReadLe64(p + 16);
  return r;
}

ManifestDirectory ManifestDirectoryAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.directories + static_cast<size_t>(index) * ManifestDirectorySize;
  ManifestDirectory d;
  d.point = ReadLe32(p);
  d.name = v.strings + ReadLe32(p + 4);
  d.nameLength = ReadLe16(p + 8);
  d.mode = ReadLe16(p + 10);
  d.time = ReadLe16(p + 12);
  d.date = ReadLe16(p + 14);
  return d;
}

ManifestLink ManifestLinkAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.links + static_cast<size_t>(index) * ManifestLinkSize;
  ManifestLink l;
  l.point = ReadLe32(p);
  l.name = v.strings + ReadLe32(p + 4);
  l.nameLength = ReadLe16(p + 8);
  l.targetLength = ReadLe16(p + 10);
  l.target = v.strings + ReadLe32(p + 12);
  l.time = ReadLe16(p + 16);
  l.date = ReadLe16(p + 18);
  return l;
}

void EncodeManifestHeader(const ManifestHeader& h, uint8_t* p) {
  WriteLe32(p, h.payloadStart);
  WriteLe32(p + 4, h.recordCount);
  WriteLe32(p + 8, h.directoryCount);
  WriteLe32(p + 12, h.linkCount);
  WriteLe32(p + 16, h.stringsSize);
  WriteLe32(p + 20, h.imageSize);
  WriteLe64(p + 24, h.imageHash);
  WriteLe64(p + 32, 0);
}

void EncodeManifestRecord(const ManifestRecord& r, uint8_t* p) {
  WriteLe32(p, r.offset);
  WriteLe16(p + 4, r.mode);
  WriteLe16(p + 6, r.flags);
  WriteLe64(p + 8, r.headHash);
  WriteLe64(p + 16, r.dataHash);
}

void EncodeManifestDirectory(const ManifestDirectory& d, uint32_t nameOffset, uint8_t* p) {
  WriteLe32(p, d.point);
  WriteLe32(p + 4, nameOffset);
  WriteLe16(p + 8, d.nameLength);
  WriteLe16(p + 10, d.mode);
  WriteLe16(p + 12, d.time);
  WriteLe16(p + 14, d.date);
}

void EncodeManifestLink(const ManifestLink& l, uint32_t nameOffset, uint32_t targetOffset,
                        uint8_t* p) {
  WriteLe32(p, l.point);
  WriteLe32(p + 4, nameOffset);
  WriteLe16(p + 8, l.nameLength);
  WriteLe16(p + 10, l.targetLength);
  WriteLe32(p + 12, targetOffset);
  WriteLe16(p + 16, l.time);
  WriteLe16(p + 18, l.date);
}

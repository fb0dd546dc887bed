/*
 * Encodes, decodes and checks the manifest, a body of tables with a footer behind it.
 * ParseManifest checks the footer and the checksum, has LayOutV1 or LayOutV2 point a ManifestView
 * at the tables inside the body, then runs the Check functions, which return the first rule
 * broken. The At functions decode one entry on demand without checks of their own, so callers need
 * a view that parsed without error and an index below its count. The Encode functions write the
 * same little-endian layouts.
 */
#include "format/manifest_format.h"

#include <cstring>

#include "format/xxh64.h"

namespace {

bool MagicAt(const uint8_t* p) { return std::memcmp(p, ManifestMagic, sizeof ManifestMagic) == 0; }

// The offset is tested first so that stringsSize - offset cannot wrap: with stringsSize 10, offset
// 8 and length 3, 3 exceeds the 2 bytes left and the name is refused. An empty name or one with a
// zero byte inside is refused too.
bool NameIsSound(const ManifestView& v, uint32_t offset, uint16_t length, uint16_t maxLength) {
  if (length == 0 || length > maxLength) return false;
  if (offset > v.header.stringsSize || length > v.header.stringsSize - offset) return false;
  return std::memchr(v.strings + offset, 0, length) == nullptr;
}

// Version 1: the header's counts, then the tables in their fixed order.
ManifestError LayOutV1(const uint8_t* body, uint32_t size, ManifestView& view) {
  if (size < ManifestV1HeaderSize) return ManifestError::Sizes;
  ManifestHeader& h = view.header;
  h.payloadStart = ReadLe32(body);
  h.recordCount = ReadLe32(body + 4);
  h.directoryCount = ReadLe32(body + 8);
  h.linkCount = ReadLe32(body + 12);
  h.stringsSize = ReadLe32(body + 16);
  h.imageSize = ReadLe32(body + 20);
  h.imageHash = ReadLe64(body + 24);
  if (ReadLe64(body + 32) != 0) return ManifestError::Reserved;
  // Version 1 stores no table offsets, so the places follow from the counts alone. An exact match
  // with the body's size is what keeps the pointers set below inside the body.
  if (ManifestV1BodySize(h.recordCount, h.directoryCount, h.linkCount, h.stringsSize) != size)
    return ManifestError::Sizes;
  view.records = body + ManifestV1HeaderSize;
  view.directories = view.records + static_cast<size_t>(h.recordCount) * ManifestV1RecordSize;
  view.links = view.directories + static_cast<size_t>(h.directoryCount) * ManifestDirectorySize;
  view.strings = view.links + static_cast<size_t>(h.linkCount) * ManifestLinkSize;
  return ManifestError::None;
}

// Where a section's entries land in the view; its type is known.
void BindSection(const ManifestSectionEntry& s, const uint8_t* bytes, ManifestView& view,
                 uint32_t& records) {
  switch (static_cast<ManifestSectionType>(s.type)) {
    case ManifestSectionType::Records:
      view.records = bytes;
      // The count goes to the caller and not into the header, whose recordCount was read from the
      // body and still has to be compared with it.
      records = s.count;
      break;
    case ManifestSectionType::Directories:
      view.directories = bytes;
      view.header.directoryCount = s.count;
      break;
    case ManifestSectionType::Links:
      view.links = bytes;
      view.header.linkCount = s.count;
      break;
    case ManifestSectionType::Strings:
      view.strings = bytes;
      view.header.stringsSize = s.size;
      break;
    case ManifestSectionType::Groups:
      view.groups = bytes;
      view.header.groupCount = s.count;
      break;
    case ManifestSectionType::Texts:
      view.texts = bytes;
      view.header.textCount = s.count;
      break;
    case ManifestSectionType::Progress:
      view.bars = bytes;
      view.header.barCount = s.count;
      break;
    case ManifestSectionType::Install:
      view.install = bytes;
      view.header.installCount = s.count;
      break;
    case ManifestSectionType::Blobs:
      view.blobs = bytes;
      view.header.blobsSize = s.size;
      break;
  }
}

// Version 2: the header, the table of sections, the sections back to back
// in increasing type order up to the body's end.
ManifestError LayOutV2(const uint8_t* body, uint32_t size, ManifestView& view) {
  if (size < ManifestHeaderSize) return ManifestError::Sizes;
  ManifestHeader& h = view.header;
  h.payloadStart = ReadLe32(body);
  h.recordCount = ReadLe32(body + 4);
  h.imageSize = ReadLe32(body + 8);
  h.sectionCount = ReadLe32(body + 12);
  h.imageHash = ReadLe64(body + 16);
  if (ReadLe64(body + 24) != 0) return ManifestError::Reserved;
  // Computed in 64 bits, as a large sectionCount would wrap in 32 and let the table appear to fit.
  // From here on `at` is where the next section must start.
  uint64_t at = ManifestHeaderSize + uint64_t{h.sectionCount} * ManifestSectionEntrySize;
  if (at > size) return ManifestError::Sizes;
  uint16_t last = 0;
  bool haveRecords = false;
  uint32_t records = 0;
  for (uint32_t i = 0; i < h.sectionCount; ++i) {
    ManifestSectionEntry s = DecodeManifestSectionEntry(
        body + ManifestHeaderSize + static_cast<size_t>(i) * ManifestSectionEntrySize);
    uint32_t entry = ManifestSectionEntryBytes(s.type);
    // An entry size of 0 means an unknown type. Types must rise strictly from 0, which rules out a
    // second section of the same type, and the offset must equal `at`, which rules out gaps and
    // overlaps. The product is taken in 64 bits so that a wrapped one cannot match.
    ManifestError e = entry == 0                            ? ManifestError::UnknownSection
                      : s.flags != 0                        ? ManifestError::SectionFlags
                      : s.type <= last                      ? ManifestError::SectionOrder
                      : s.offset != at                      ? ManifestError::SectionPlace
                      : uint64_t{s.count} * entry != s.size ? ManifestError::SectionSize
                                                            : ManifestError::None;
    if (e != ManifestError::None) {
      // Kept so that the caller can say which section was refused; ParseManifest carries it over
      // when it empties the view.
      view.named = s.type;
      return e;
    }
    if (s.size > size - at) return ManifestError::Sizes;
    BindSection(s, body + at, view, records);
    haveRecords = haveRecords || s.type == static_cast<uint16_t>(ManifestSectionType::Records);
    at += s.size;
    last = s.type;
  }
  if (at != size) return ManifestError::Sizes;
  // The flag is needed beside the count: with a recordCount of 0 and no Records section, 0 would
  // equal 0.
  if (!haveRecords || records != h.recordCount) return ManifestError::RecordsSection;
  return ManifestError::None;
}

// Ties the header to what lies around it. The trailer's signed 16-bit record count is read as
// unsigned, so -1 there stands for 65535 records. Image, body and footer together must fill the
// file exactly up to payloadStart.
ManifestError CheckHeader(const ManifestHeader& h, const ManifestFooter& footer,
                          const PayloadTrailer& trailer) {
  if (static_cast<int64_t>(h.payloadStart) != trailer.payloadStart)
    return ManifestError::PayloadStart;
  if (h.recordCount != static_cast<uint16_t>(trailer.recordCount) || h.recordCount == 0)
    return ManifestError::RecordCount;
  if (static_cast<int64_t>(h.imageSize) != ManifestBodyStart(footer, trailer.payloadStart))
    return ManifestError::ImageSize;
  return ManifestError::None;
}

ManifestError CheckRecords(const ManifestView& v, int64_t trailerOffset) {
  const uint16_t known =
      v.header.version == ManifestVersion1 ? ManifestV1RecordFlags : ManifestRecordFlags;
  int64_t last = -1;
  for (uint32_t i = 0; i < v.header.recordCount; ++i) {
    ManifestRecord r = ManifestRecordAt(v, i);
    // The first test keeps the difference from going negative, which as an unsigned number would
    // let nearly any offset pass. The bound also makes the cast to a signed offset below fit.
    if (trailerOffset < RecordHeaderSize ||
        r.offset > static_cast<uint64_t>(trailerOffset - RecordHeaderSize))
      return ManifestError::RecordOffset;
    int64_t offset = static_cast<int64_t>(r.offset);
    // The first record starts at payloadStart itself, a later one at least a record header beyond
    // the one before, so offsets rise strictly and no two entries share a place.
    bool placed = i == 0 ? offset == v.header.payloadStart : offset >= last + RecordHeaderSize;
    if (!placed) return ManifestError::RecordOffset;
    if ((r.flags & ~known) != 0 || r.mode > ManifestMaxMode) return ManifestError::RecordFlags;
    // A field that its flag does not give holds nothing.
    if (!(r.flags & ManifestModeGiven) && r.mode != 0) return ManifestError::RecordFlags;
    if (!(r.flags & ManifestDecodedKnown) && (r.decodedSize != 0 || r.decodedHash != 0))
      return ManifestError::RecordFlags;
    bool carrier = (r.flags & ManifestCarrier) != 0;
    // Without a group a record cannot be a carrier; with one, the number must be below groupCount,
    // because ManifestGroupAt indexes the table with it unchecked.
    if (r.group == ManifestNoGroup ? carrier : r.group >= v.header.groupCount)
      return ManifestError::RecordGroup;
    // A carrier holds group bytes, no file.
    if (carrier && (r.flags & (ManifestModeGiven | ManifestDecodedKnown)))
      return ManifestError::RecordFlags;
    last = offset;
  }
  return ManifestError::None;
}

// Each group's carriers in front of its files, the groups in chain order
// and apart, every record of a group's runs in it (and no other record),
// its files' sizes adding up to its own, its window one the codec knows.
ManifestError CheckGroups(const ManifestView& v, int64_t trailerOffset) {
  const uint32_t records = v.header.recordCount;
  uint32_t next = 0;  // where the next group may start
  for (uint32_t i = 0; i < v.header.groupCount; ++i) {
    ManifestGroup g = ManifestGroupAt(v, i);
    const uint8_t* p = v.groups + static_cast<size_t>(i) * ManifestGroupSize;
    if (p[19] != 0 || ReadLe32(p + 20) != 0) return ManifestError::Reserved;
    if (g.codec != ManifestCodecZstd || g.windowLog < ManifestMinWindowLog ||
        g.windowLog > ManifestMaxWindowLog || g.carrierCount == 0 || g.fileCount == 0 ||
        g.firstCarrier < next || g.carrierCount > records - g.firstCarrier ||
        g.firstFile < g.firstCarrier + g.carrierCount || g.fileCount > records - g.firstFile)
      return ManifestError::Group;
    uint64_t carried = 0, decoded = 0;
    for (uint32_t k = 0; k < g.carrierCount; ++k) {
      uint32_t index = g.firstCarrier + k;
      ManifestRecord r = ManifestRecordAt(v, index);
      // A carrier contributes its record's length less CarrierHeadLength. A shorter record is
      // refused before the subtraction, which would otherwise go negative and turn into a huge
      // unsigned number.
      int64_t size = ManifestRecordEnd(v, index, trailerOffset) - static_cast<int64_t>(r.offset);
      if (r.group != i || !(r.flags & ManifestCarrier) || size < CarrierHeadLength)
        return ManifestError::RecordGroup;
      carried += static_cast<uint64_t>(size - CarrierHeadLength);
    }
    for (uint32_t k = 0; k < g.fileCount; ++k) {
      ManifestRecord r = ManifestRecordAt(v, g.firstFile + k);
      if (r.group != i || (r.flags & ManifestCarrier) || !(r.flags & ManifestDecodedKnown))
        return ManifestError::RecordGroup;
      // Tested before adding, since a wrapped sum could match: 2^64-1 and 2 would add up to 1.
      if (r.decodedSize > UINT64_MAX - decoded) return ManifestError::Group;
      decoded += r.decodedSize;
    }
    if (carried != g.carriedSize || decoded != g.decodedSize) return ManifestError::Group;
    next = g.firstFile + g.fileCount;
  }
  // Every record that names a group lies in its runs.
  for (uint32_t i = 0; i < records; ++i) {
    // The loop above went from groups to records; this one goes back and finds a record that names
    // a group from outside its runs.
    ManifestRecord r = ManifestRecordAt(v, i);
    if (r.group == ManifestNoGroup) continue;
    ManifestGroup g = ManifestGroupAt(v, r.group);
    bool inCarriers = i >= g.firstCarrier && i - g.firstCarrier < g.carrierCount;
    bool inFiles = i >= g.firstFile && i - g.firstFile < g.fileCount;
    if (!inCarriers && !inFiles) return ManifestError::RecordGroup;
  }
  return ManifestError::None;
}

// Points may repeat but not fall, and may equal recordCount, which puts a directory after the last
// record. With 5 records the points 0, 3, 3, 5 pass, while a 2 after a 3, or a 6, is refused.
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

// Licences and bars stand before a record, in point order: nothing is
// left to accept or to count after the last.
ManifestError CheckTexts(const ManifestView& v) {
  uint32_t point = 0;
  for (uint32_t i = 0; i < v.header.textCount; ++i) {
    const uint8_t* p = v.texts + static_cast<size_t>(i) * ManifestTextSize;
    uint32_t at = ReadLe32(p);
    if (at < point || at >= v.header.recordCount) return ManifestError::Text;
    point = at;
    uint32_t offset = ReadLe32(p + 4), size = ReadLe32(p + 8), decoded = ReadLe32(p + 12);
    // The compressed bytes must lie in the blobs. The decoded size is only a claim at this stage,
    // held to a limit; neither it nor the hash is compared with the data here.
    if (offset > v.header.blobsSize || size > v.header.blobsSize - offset || size == 0 ||
        decoded == 0 || decoded > ManifestMaxTextSize)
      return ManifestError::Text;
  }
  return ManifestError::None;
}

// The screen a bar is drawn on, and its percentage (" 100%") beside it.
constexpr int BarColumns = 80, BarRows = 25, BarFigureWidth = 5;

ManifestError CheckBars(const ManifestView& v) {
  uint32_t point = 0;
  for (uint32_t i = 0; i < v.header.barCount; ++i) {
    ManifestBar b = ManifestBarAt(v, i);
    if (b.point < point || b.point >= v.header.recordCount) return ManifestError::Bar;
    point = b.point;
    // The sum is taken as int, so byte-sized fields cannot wrap. At x 5 a width of 70 just fits, 5
    // + 70 + 5 = 80; at x 6 it gives 81 and is refused.
    if (b.width == 0 || b.y >= BarRows || b.x + b.width + BarFigureWidth > BarColumns)
      return ManifestError::Bar;
  }
  return ManifestError::None;
}

// One entry at most; its log name a name of one file in .zendrak/.
ManifestError CheckInstall(const ManifestView& v) {
  // Having no entry is valid and must be settled first, as view.install then points at none.
  if (v.header.installCount == 0) return ManifestError::None;
  if (v.header.installCount > 1 || ReadLe16(v.install + 6) != 0) return ManifestError::Install;
  uint32_t offset = ReadLe32(v.install);
  uint16_t length = ReadLe16(v.install + 4);
  if (!NameIsSound(v, offset, length, ManifestMaxLogNameLength)) return ManifestError::Install;
  const uint8_t* name = v.strings + offset;
  // Refuses the names . and .. themselves; a longer name that starts with a dot, such as .log,
  // passes.
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
    return ManifestError::Install;
  for (uint16_t i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] < 0x20) return ManifestError::Install;
  return ManifestError::None;
}

}  // namespace

ManifestSectionEntry DecodeManifestSectionEntry(const uint8_t* p) {
  ManifestSectionEntry s;
  s.type = ReadLe16(p);
  s.flags = ReadLe16(p + 2);
  s.count = ReadLe32(p + 4);
  s.offset = ReadLe32(p + 8);
  s.size = ReadLe32(p + 12);
  return s;
}

void EncodeManifestSectionEntry(const ManifestSectionEntry& s, uint8_t* p) {
  WriteLe16(p, s.type);
  WriteLe16(p + 2, s.flags);
  WriteLe32(p + 4, s.count);
  WriteLe32(p + 8, s.offset);
  WriteLe32(p + 12, s.size);
}

// One magic out of two is enough for Present. A footer damaged at one end is thus reported by
// ParseManifest as FooterMagic instead of passing for a plain installer. When Absent, the footer
// is left at its defaults.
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

// Writes both magics whatever magicsAgree says. The checksum is taken as given: the caller
// computes it over the body and then the first ManifestFooterCoveredSize bytes of the footer, the
// order in which ParseManifest hashes them.
void EncodeManifestFooter(const ManifestFooter& footer, uint8_t* p) {
  std::memcpy(p, ManifestMagic, sizeof ManifestMagic);
  WriteLe32(p + 8, footer.bodySize);
  WriteLe16(p + 12, footer.version);
  WriteLe16(p + 14, footer.reserved);
  WriteLe64(p + 16, footer.checksum);
  std::memcpy(p + 24, ManifestMagic, sizeof ManifestMagic);
}

// Counts back from payloadStart over the footer and the body in signed 64 bits. With payloadStart
// 100 and a bodySize of 500 the result is negative and becomes -1: the body does not fit.
int64_t ManifestBodyStart(const ManifestFooter& footer, int64_t payloadStart) {
  int64_t start = payloadStart - ManifestFooterSize - static_cast<int64_t>(footer.bodySize);
  return start < 0 ? -1 : start;
}

uint64_t ManifestV1BodySize(uint64_t records, uint64_t directories, uint64_t links,
                            uint64_t stringsSize) {
  // Stands for any size over the limit. The counts are held against it before the multiplications,
  // so the products cannot wrap to a small, plausible size. It cannot match in LayOutV1, as
  // ParseManifest has already refused a bodySize that large.
  constexpr uint64_t Beyond = uint64_t{ManifestMaxBodySize} + 1;
  if (records > Beyond || directories > Beyond || links > Beyond || stringsSize > Beyond)
    return Beyond;
  uint64_t size = ManifestV1HeaderSize + records * ManifestV1RecordSize +
                  directories * ManifestDirectorySize + links * ManifestLinkSize + stringsSize;
  return size > ManifestMaxBodySize ? Beyond : size;
}

// Checks from the outside in and stops at the first error. `body` must hold footer.bodySize bytes
// and footerBytes the footer as read; the view gets pointers into `body`, so the body has to
// outlive it.
ManifestError ParseManifest(const uint8_t* body, const uint8_t* footerBytes,
                            const ManifestFooter& footer, const PayloadTrailer& trailer,
                            int64_t trailerOffset, ManifestView& view) {
  view = ManifestView{};
  if (!footer.magicsAgree) return ManifestError::FooterMagic;
  // Has to come before the hash, which reads bodySize bytes.
  if (footer.bodySize > ManifestMaxBodySize || ManifestBodyStart(footer, trailer.payloadStart) < 0)
    return ManifestError::TooLarge;
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, body, footer.bodySize);
  Xxh64Add(hash, footerBytes, ManifestFooterCoveredSize);
  if (Xxh64Digest(hash) != footer.checksum) return ManifestError::Checksum;
  // Only now is the version trusted to be the one that was written.
  if (footer.version != ManifestVersion1 && footer.version != ManifestVersion) {
    view.named = footer.version;
    return ManifestError::UnknownVersion;
  }
  if (footer.reserved != 0) return ManifestError::Reserved;
  view.header.version = footer.version;
  ManifestError e = footer.version == ManifestVersion1 ? LayOutV1(body, footer.bodySize, view)
                                                       : LayOutV2(body, footer.bodySize, view);
  // A step runs only if those before it passed, and the order matters: the tables must be laid out
  // before a check reads them, and CheckRecords bounds the group numbers that CheckGroups looks
  // up.
  if (e == ManifestError::None) e = CheckHeader(view.header, footer, trailer);
  if (e == ManifestError::None) e = CheckRecords(view, trailerOffset);
  if (e == ManifestError::None) e = CheckGroups(view, trailerOffset);
  if (e == ManifestError::None) e = CheckDirectories(view);
  if (e == ManifestError::None) e = CheckLinks(view);
  if (e == ManifestError::None) e = CheckTexts(view);
  if (e == ManifestError::None) e = CheckBars(view);
  if (e == ManifestError::None) e = CheckInstall(view);
  if (e != ManifestError::None) {
    // A failed parse leaves no table pointers or counts behind for a caller to use by mistake;
    // `named`, the section type or version refused, survives for the message.
    uint32_t named = view.named;
    view = ManifestView{};
    view.named = named;
  }
  return e;
}

// Picks the entry size and layout by version, so that callers see one form. A version 1 entry has
// a 32-bit offset and no group or decoded fields, which keep the defaults of ManifestRecord.
ManifestRecord ManifestRecordAt(const ManifestView& v, uint32_t index) {
  ManifestRecord r;
  if (v.header.version == ManifestVersion1) {
    const uint8_t* p = v.records + static_cast<size_t>(index) * ManifestV1RecordSize;
    r.offset = ReadLe32(p);
    r.mode = ReadLe16(p + 4);
    r.flags = ReadLe16(p + 6);
    r.headHash = ReadLe64(p + 8);
    r.dataHash = ReadLe64(p + 16);
    return r;
  }
  const uint8_t* p = v.records + static_cast<size_t>(index) * ManifestRecordSize;
  r.offset = ReadLe64(p);
  r.mode = ReadLe16(p + 8);
  r.flags = ReadLe16(p + 10);
  r.group = ReadLe32(p + 12);
  r.headHash = ReadLe64(p + 16);
  r.dataHash = ReadLe64(p + 24);
  r.decodedSize = ReadLe64(p + 32);
  r.decodedHash = ReadLe64(p + 40);
  return r;
}

ManifestGroup ManifestGroupAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.groups + static_cast<size_t>(index) * ManifestGroupSize;
  ManifestGroup g;
  g.firstCarrier = ReadLe32(p);
  g.carrierCount = ReadLe32(p + 4);
  g.firstFile = ReadLe32(p + 8);
  g.fileCount = ReadLe32(p + 12);
  g.codec = p[16];
  g.level = p[17];
  g.windowLog = p[18];
  g.decodedSize = ReadLe64(p + 24);
  g.carriedSize = ReadLe64(p + 32);
  return g;
}

// Clearing the entry first zeroes byte 19 and bytes 20 to 23, which CheckGroups requires to be
// zero.
void EncodeManifestGroup(const ManifestGroup& g, uint8_t* p) {
  std::memset(p, 0, ManifestGroupSize);
  WriteLe32(p, g.firstCarrier);
  WriteLe32(p + 4, g.carrierCount);
  WriteLe32(p + 8, g.firstFile);
  WriteLe32(p + 12, g.fileCount);
  p[16] = g.codec;
  p[17] = g.level;
  p[18] = g.windowLog;
  WriteLe64(p + 24, g.decodedSize);
  WriteLe64(p + 32, g.carriedSize);
}

// The name points into the view's strings and has no closing zero byte of its own, so it must be
// used with nameLength.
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

// Hands out the bytes still compressed, as a pointer into the blobs: compressedSize is their
// length there, size the length the text decodes to.
ManifestText ManifestTextAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.texts + static_cast<size_t>(index) * ManifestTextSize;
  ManifestText t;
  t.point = ReadLe32(p);
  t.compressed = v.blobs + ReadLe32(p + 4);
  t.compressedSize = ReadLe32(p + 8);
  t.size = ReadLe32(p + 12);
  t.hash = ReadLe64(p + 16);
  return t;
}

ManifestBar ManifestBarAt(const ManifestView& v, uint32_t index) {
  const uint8_t* p = v.bars + static_cast<size_t>(index) * ManifestBarSize;
  ManifestBar b;
  b.point = ReadLe32(p);
  b.x = p[4];
  b.y = p[5];
  b.attr = p[6];
  b.width = p[7];
  return b;
}

ManifestInstall ManifestInstallOf(const ManifestView& v) {
  ManifestInstall i;
  if (v.header.installCount == 0) return i;
  i.logName = v.strings + ReadLe32(v.install);
  i.logNameLength = ReadLe16(v.install + 4);
  return i;
}

// The struct holds a pointer, which means nothing in a file, so the caller passes the name's
// offset in the strings. The last two bytes must be zero for CheckInstall.
void EncodeManifestInstall(const ManifestInstall& i, uint32_t nameOffset, uint8_t* p) {
  WriteLe32(p, nameOffset);
  WriteLe16(p + 4, i.logNameLength);
  WriteLe16(p + 6, 0);
}

// Writes the version 2 header. The counts of directories, links and the rest are not in it: they
// go into the section entries, from which BindSection sets them.
void EncodeManifestHeader(const ManifestHeader& h, uint8_t* p) {
  WriteLe32(p, h.payloadStart);
  WriteLe32(p + 4, h.recordCount);
  WriteLe32(p + 8, h.imageSize);
  WriteLe32(p + 12, h.sectionCount);
  WriteLe64(p + 16, h.imageHash);
  WriteLe64(p + 24, 0);
}

void EncodeManifestRecord(const ManifestRecord& r, uint8_t* p) {
  WriteLe64(p, r.offset);
  WriteLe16(p + 8, r.mode);
  WriteLe16(p + 10, r.flags);
  WriteLe32(p + 12, r.group);
  WriteLe64(p + 16, r.headHash);
  WriteLe64(p + 24, r.dataHash);
  WriteLe64(p + 32, r.decodedSize);
  WriteLe64(p + 40, r.decodedHash);
}

void EncodeManifestV1Header(const ManifestHeader& h, uint8_t* p) {
  WriteLe32(p, h.payloadStart);
  WriteLe32(p + 4, h.recordCount);
  WriteLe32(p + 8, h.directoryCount);
  WriteLe32(p + 12, h.linkCount);
  WriteLe32(p + 16, h.stringsSize);
  WriteLe32(p + 20, h.imageSize);
  WriteLe64(p + 24, h.imageHash);
  WriteLe64(p + 32, 0);
}

// Version 1 holds less than ManifestRecord: the offset is cut to 32 bits, so it must lie below 4
// GiB, and the group and decoded fields are dropped.
void EncodeManifestV1Record(const ManifestRecord& r, uint8_t* p) {
  WriteLe32(p, static_cast<uint32_t>(r.offset));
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

// The offset counts from the start of the blobs, not of the strings or the body.
void EncodeManifestText(const ManifestText& t, uint32_t compressedOffset, uint8_t* p) {
  WriteLe32(p, t.point);
  WriteLe32(p + 4, compressedOffset);
  WriteLe32(p + 8, t.compressedSize);
  WriteLe32(p + 12, t.size);
  WriteLe64(p + 16, t.hash);
}

void EncodeManifestBar(const ManifestBar& b, uint8_t* p) {
  WriteLe32(p, b.point);
  p[4] = b.x;
  p[5] = b.y;
  p[6] = b.attr;
  p[7] = b.width;
}

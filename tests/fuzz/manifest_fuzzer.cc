// The format's reader of the manifest, of either version, on arbitrary
// bytes: finding it in front of payloadStart, reading and parsing it,
// checking the image and walking the tree's items point by point never read
// outside the input, and a manifest it accepts has every table inside its
// body and every record entry as the parser promises (in place, only the
// flags of its version, a field only with its flag, a group it has, whose
// carriers and files lie in the chain and name it), every licence's bytes
// inside the blobs, every bar on the screen and the install log's name one
// file name in the strings. The
// input is a 2-byte record count, a 2-byte gap from payloadStart to the
// trailer, then everything in front of payloadStart. The checksum is made
// to match before a second pass, so that the checks behind it are reached.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// The bytes in front of payloadStart; nothing behind them can be read.
struct Front {
  const std::vector<uint8_t>* bytes;
};

bool ReadFront(void* context, int64_t pos, uint8_t* out, uint32_t count) {
  const std::vector<uint8_t>& b = *static_cast<Front*>(context)->bytes;
  if (pos < 0 || static_cast<uint64_t>(pos) > b.size() || count > b.size() - pos) return false;
  if (count > 0) std::memcpy(out, b.data() + pos, count);
  return true;
}

const char* Beyond(void*) { return "beyond the input"; }

struct Walk {
  const uint8_t* begin;
  const uint8_t* end;
  uint32_t point;
  unsigned sum;
};

void Visit(const ListedTreeItem& item, uint32_t, void* context) {
  Walk& w = *static_cast<Walk*>(context);
  if (item.name < w.begin || item.name + item.nameLength > w.end) std::abort();
  if (item.isLink && (item.target < w.begin || item.target + item.targetLength > w.end))
    std::abort();
  for (int k = 0; k < item.nameLength; ++k) w.sum += item.name[k];
}

void Read(const std::vector<uint8_t>& front, const PayloadLayout& layout) {
  Front f = {&front};
  const ByteSource source = {ReadFront, Beyond, &f};
  FoundManifest found;
  Problem p;
  if (!FindManifest(source, layout, found, p) || !found.present) return;
  // A body of its own, exactly as long: a read past it is a read past the
  // buffer.
  std::vector<uint8_t> body(found.footer.bodySize);
  ManifestView v;
  if (!ReadManifest(source, layout, found, body.data(), v, p)) return;
  uint8_t buffer[4096];
  CheckManifestImage(source, v, buffer, sizeof buffer, p);
  Walk w = {body.data(), body.data() + body.size(), 0, 0};
  // Every table of either version inside the body.
  const ManifestHeader& h = v.header;
  auto inside = [&](const uint8_t* table, uint64_t bytes) {
    return bytes == 0 || (table >= w.begin && bytes <= static_cast<uint64_t>(w.end - table));
  };
  uint64_t entry = h.version == ManifestVersion1 ? ManifestV1RecordSize : ManifestRecordSize;
  if (!inside(v.records, entry * h.recordCount) ||
      !inside(v.directories, uint64_t{ManifestDirectorySize} * h.directoryCount) ||
      !inside(v.links, uint64_t{ManifestLinkSize} * h.linkCount) ||
      !inside(v.strings, h.stringsSize) ||
      !inside(v.groups, uint64_t{ManifestGroupSize} * h.groupCount) ||
      !inside(v.texts, uint64_t{ManifestTextSize} * h.textCount) ||
      !inside(v.bars, uint64_t{ManifestBarSize} * h.barCount) || !inside(v.blobs, h.blobsSize))
    std::abort();
  // Licences and bars before a record, a text's bytes inside the blobs.
  for (uint32_t i = 0; i < h.textCount; ++i) {
    ManifestText t = ManifestTextAt(v, i);
    if (t.point >= h.recordCount || t.size == 0 || t.size > ManifestMaxTextSize ||
        !inside(t.compressed, t.compressedSize) ||
        t.compressed + t.compressedSize > v.blobs + h.blobsSize)
      std::abort();
    w.sum += t.compressed[0];
  }
  // The install log's name: one file name inside the strings.
  if (h.installCount > 1 || !inside(v.install, uint64_t{ManifestInstallSize} * h.installCount))
    std::abort();
  ManifestInstall install = ManifestInstallOf(v);
  if (h.installCount == 1) {
    const uint8_t* name = install.logName;
    int n = install.logNameLength;
    if (n == 0 || n > ManifestMaxLogNameLength || !inside(name, n) ||
        name + n > v.strings + h.stringsSize || std::memchr(name, '/', n) != nullptr ||
        (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.'))))
      std::abort();
    w.sum += name[0];
  }
  for (uint32_t i = 0; i < h.barCount; ++i) {
    ManifestBar b = ManifestBarAt(v, i);
    if (b.point >= h.recordCount || b.width == 0 || b.x + b.width + 5 > 80 || b.y >= 25)
      std::abort();
  }
  // Each record after the one before and before the trailer, only the
  // flags of its version, a field only with its flag, a group it has.
  const uint16_t known =
      h.version == ManifestVersion1 ? ManifestV1RecordFlags : ManifestRecordFlags;
  for (uint32_t i = 0; i < h.recordCount; ++i) {
    ManifestRecord r = ManifestRecordAt(v, i);
    int64_t end = ManifestRecordEnd(v, i, layout.trailerOffset);
    if (static_cast<int64_t>(r.offset) != ManifestRecordOffset(v, i) ||
        end < static_cast<int64_t>(r.offset) + RecordHeaderSize || end > layout.trailerOffset)
      std::abort();
    if ((r.flags & ~known) != 0 || (r.group != ManifestNoGroup && r.group >= h.groupCount) ||
        (!(r.flags & ManifestDecodedKnown) && (r.decodedSize != 0 || r.decodedHash != 0)))
      std::abort();
    w.sum += r.mode + static_cast<unsigned>(r.decodedSize);
  }
  for (uint32_t i = 0; i < h.groupCount; ++i) {
    ManifestGroup g = ManifestGroupAt(v, i);
    if (g.firstCarrier + uint64_t{g.carrierCount} > g.firstFile ||
        g.firstFile + uint64_t{g.fileCount} > h.recordCount)
      std::abort();
    for (uint32_t k = 0; k < g.carrierCount + g.fileCount; ++k) {
      uint32_t index = k < g.carrierCount ? g.firstCarrier + k : g.firstFile + (k - g.carrierCount);
      if (ManifestRecordAt(v, index).group != i) std::abort();
    }
  }
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(v, i);
    if (d.point > v.header.recordCount || d.name + d.nameLength > w.end) std::abort();
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    if (l.name + l.nameLength > w.end || l.target + l.targetLength > w.end) std::abort();
  }
  // The items at each point that has some, in chain order, then back to
  // the first: the lookups from where the last one ended, and a jump back.
  ManifestItemCursor cursor;
  auto at = [&](uint32_t point) {
    ForManifestItemsAt(v, point, cursor, Visit, &w);
    JudgeManifestItemsAt(v, point, cursor, p);
  };
  for (uint32_t i = 0; i < v.header.directoryCount; ++i)
    if (i == 0 || ManifestDirectoryPoint(v, i) != ManifestDirectoryPoint(v, i - 1))
      at(ManifestDirectoryPoint(v, i));
  for (uint32_t i = 0; i < v.header.linkCount; ++i)
    if (i == 0 || ManifestLinkPoint(v, i) != ManifestLinkPoint(v, i - 1))
      at(ManifestLinkPoint(v, i));
  at(0);
  at(v.header.recordCount);
  (void)w.sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  PayloadLayout layout;
  PayloadTrailer& trailer = layout.trailer;
  trailer.recordCount = static_cast<int16_t>(ReadLe16(data));
  int64_t gap = ReadLe16(data + 2);
  // An exact copy, so that a read past the end is a read past the buffer.
  std::vector<uint8_t> front(data + 4, data + size);
  trailer.payloadStart = static_cast<int32_t>(front.size());
  trailer.checkValue = TrailerCheckValue(trailer.payloadStart, trailer.recordCount);
  layout.trailerOffset = trailer.payloadStart + gap;
  layout.fileSize = layout.trailerOffset + PayloadTrailerSize;
  layout.runCount = static_cast<uint16_t>(trailer.recordCount);
  Read(front, layout);

  if (front.size() < ManifestFooterSize) return 0;
  uint8_t* footerBytes = front.data() + front.size() - ManifestFooterSize;
  ManifestFooter footer;
  if (DecodeManifestFooter(footerBytes, footer) == FooterState::Absent) return 0;
  int64_t start = ManifestBodyStart(footer, trailer.payloadStart);
  if (start < 0) return 0;
  Xxh64State s;
  Xxh64Begin(s);
  Xxh64Add(s, front.data() + start, footer.bodySize);
  Xxh64Add(s, footerBytes, ManifestFooterCoveredSize);
  WriteLe64(footerBytes + 16, Xxh64Digest(s));
  Read(front, layout);
  return 0;
}

/*
 * Turns a payload report into the table of records, and makes CP437 or UTF-8 text fit for a
 * terminal. FormatListing copies the report into the Listed structs that the line formatters take,
 * and appends each finished line to one string. The head comes first, then each record behind the
 * tree items made in front of it, then the foot with the totals gathered on the way.
 */
#include "tools/listing.h"

#include <cstdio>

#include "text/cp437.h"

namespace {

// The result borrows its text from `r` and its group entry from `groups`, so both must outlive it.
ListedRecord ListedRecordOf(const RecordInfo& r, const std::vector<ManifestGroup>& groups) {
  ListedRecord listed;
  listed.index = r.index;
  listed.offset = r.offset;
  listed.header = r.header;
  listed.x = r.x;
  listed.y = r.y;
  listed.attr = r.attr;
  listed.text = reinterpret_cast<const uint8_t*>(r.text.data());
  listed.textLength = static_cast<int>(r.text.size());
  listed.time = r.stamp.time;
  listed.date = r.stamp.date;
  listed.dataSize = r.dataSize;
  // The manifest's size, which the check found the stream decodes to.
  listed.decodedSize = (r.entry.flags & ManifestDecodedKnown) ? r.entry.decodedSize : r.decodedSize;
  listed.mode = r.hasMode ? r.mode : -1;
  // The group number indexes the table, so it is checked against its size first. The group's entry
  // goes only to the record that is its first carrier.
  if (r.entry.group != ManifestNoGroup && r.entry.group < groups.size()) {
    const ManifestGroup& g = groups[r.entry.group];
    listed.group = r.entry.group;
    listed.carrier = (r.entry.flags & ManifestCarrier) != 0;
    if (g.firstCarrier == static_cast<uint32_t>(r.index)) listed.groupEntry = &g;
  }
  return listed;
}

ListedTreeItem ListedTreeItemOf(const TreeItem& item) {
  ListedTreeItem listed;
  listed.isLink = item.isLink;
  listed.name = reinterpret_cast<const uint8_t*>(item.name.data());
  listed.nameLength = static_cast<int>(item.name.size());
  listed.target = reinterpret_cast<const uint8_t*>(item.target.data());
  listed.targetLength = static_cast<int>(item.target.size());
  listed.mode = item.mode;
  listed.time = item.stamp.time;
  listed.date = item.stamp.date;
  return listed;
}

}  // namespace

std::string QuoteCp437(const std::string& text, bool showPad) {
  char out[ListingLineRoom];
  size_t n = QuoteCp437Text(reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<int>(text.size()), showPad, out, sizeof out);
  return std::string(out, n);
}

std::string ShowControlCodes(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    // Bytes from 0x80 up pass unchanged: in UTF-8 they occur only inside multi-byte characters, so
    // going byte by byte cannot split one. An ESC, 0x1B, comes out as the left arrow U+2190, three
    // bytes long.
    uint8_t b = static_cast<uint8_t>(c);
    if (b == 0) {
      out += "\\x00";
    } else if (b < 0x20 || b == 0x7F) {
      char glyph[4];
      out.append(glyph, static_cast<size_t>(EncodeUtf8(Cp437Glyphs[b], glyph)));
    } else {
      out += c;
    }
  }
  return out;
}

const char* MachineOrNull(const PayloadReport& report) {
  return report.machine.empty() ? nullptr : report.machine.c_str();
}

std::string FormatListing(const std::string& file, const PayloadReport& report) {
  char line[ListingLineRoom];
  const ManifestInfo& m = report.manifest;
  ListedManifest manifest;
  manifest.offset = m.offset;
  manifest.size = m.size;
  manifest.version = m.version;
  manifest.directories = static_cast<uint32_t>(m.directories);
  manifest.links = static_cast<uint32_t>(m.links);
  manifest.licences = m.licences;
  manifest.bars = m.bars;
  manifest.logName = reinterpret_cast<const uint8_t*>(m.logName.data());
  manifest.logNameLength = static_cast<int>(m.logName.size());
  const ListedManifest* shown = m.present ? &manifest : nullptr;
  // The formatter fills `line` and returns the length before the string reads the buffer, so one
  // buffer can serve every line.
  std::string out(
      line, FormatListingHead(file.c_str(), report.fileSize, MachineOrNull(report),
                              report.fileSize >= PayloadTrailerSize, report.trailer.payloadStart,
                              report.runCount, report.trailerOffset, shown, line, sizeof line));
  // The manifest's directories and links, each before the record it is
  // made in front of, in the report's order: a point's directories, then
  // its links.
  auto itemsBefore = [&](uint32_t point) {
    for (const TreeItem& item : m.items)
      if (item.point == point)
        out.append(line, FormatTreeItemLine(ListedTreeItemOf(item), line, sizeof line));
  };
  ListingTotals totals;
  for (const RecordInfo& r : report.records) {
    itemsBefore(static_cast<uint32_t>(r.index));
    ListedRecord listed = ListedRecordOf(r, report.groups);
    out.append(line, FormatRecordLine(listed, line, sizeof line));
    AddToTotals(totals, listed);
  }
  // Items at point runCount come behind the last record, so they need a call of their own; a
  // report that is not sound goes without them.
  if (report.sound) itemsBefore(report.runCount);
  out.append(line, FormatListingFoot(totals, shown, line, sizeof line));
  return out;
}

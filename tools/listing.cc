#include "tools/listing.h"

#include <cstdio>

#include "platform/cp437.h"

namespace {

ListedRecord ListedRecordOf(const RecordInfo& r) {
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
  listed.decodedSize = r.decodedSize;
  return listed;
}

}  // namespace

std::string QuoteCp437(const std::string& text, bool showPad) {
  char out[ListingLineRoom];
  size_t n = QuoteCp437Text(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), showPad,
                            out, sizeof out);
  return std::string(out, n);
}

std::string ShowControlCodes(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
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

std::string FormatListing(const std::string& file, const PayloadReport& report) {
  char line[ListingLineRoom];
  std::string out(line, FormatListingHead(file.c_str(), report.fileSize, report.fileSize >= PayloadTrailerSize,
                                          report.trailer.payloadStart, report.runCount, report.trailerOffset,
                                          line, sizeof line));
  ListingTotals totals;
  for (const RecordInfo& r : report.records) {
    ListedRecord listed = ListedRecordOf(r);
    out.append(line, FormatRecordLine(listed, line, sizeof line));
    AddToTotals(totals, listed);
  }
  out.append(line, FormatListingFoot(totals, line, sizeof line));
  return out;
}

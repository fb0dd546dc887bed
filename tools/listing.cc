#include "tools/listing.h"

#include <cstdio>

#include "platform/cp437.h"

std::string QuoteCp437(const std::string& text, bool showPad) {
  size_t n = text.size();
  bool padded = false;
  if (showPad && n == FieldWidth && text[n - 1] == ' ') {
    while (n > 0 && text[n - 1] == ' ') --n;
    padded = true;
  }
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == 0) {
      out += "\\x00";
    } else {
      char utf8[4];
      int len = EncodeUtf8(Cp437Glyphs[b], utf8);
      out.append(utf8, static_cast<size_t>(len));
    }
  }
  out += '"';
  if (padded) out += " pad";
  return out;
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

static std::string Attr(uint8_t a) {
  char out[8];
  std::snprintf(out, sizeof out, "0x%02X", a);
  return out;
}

static std::string Mode(uint16_t mode) {
  char out[8];
  std::snprintf(out, sizeof out, "%04o", mode);
  return out;
}

static std::string Fields(const RecordInfo& r) {
  std::string stream = "stream " + std::to_string(r.dataSize) + " -> " + std::to_string(r.decodedSize) + " bytes";
  switch (r.kind) {
    case RecordKind::ShowText:
    case RecordKind::SearchDir:
    case RecordKind::ConfirmDir:
    case RecordKind::AskDir: {
      std::string out = "x=" + std::to_string(r.x) + " y=" + std::to_string(r.y) + " attr=" + Attr(r.attr);
      if (r.kind != RecordKind::AskDir) out += " " + QuoteCp437(r.text, true);
      return out;
    }
    case RecordKind::ProbeFile:
    case RecordKind::RunProgram: return QuoteCp437(r.text, false);
    case RecordKind::ScreenImage: return stream;
    case RecordKind::FileAlways:
    case RecordKind::FileIfMissing:
      return QuoteCp437(r.text, false) + (r.hasMode ? " " + Mode(r.mode) : "") + " " + FormatDosStamp(r.stamp) +
             " " + stream;
    case RecordKind::WaitKey:
    case RecordKind::ResumeMark: return "";
  }
  return "";
}

std::string FormatListing(const std::string& file, const PayloadReport& report) {
  std::string out;
  char line[160];
  out += "Installer: " + file + " (" + std::to_string(report.fileSize) + " bytes)\n";
  if (report.fileSize >= PayloadTrailerSize) {
    std::snprintf(line, sizeof line, "Payload at offset %d, %u records, trailer at offset %lld\n",
                  report.trailer.payloadStart, report.runCount,
                  static_cast<long long>(report.trailerOffset));
    out += line;
  }
  if (report.manifest.present) {
    std::snprintf(line, sizeof line, "Manifest at offset %lld, %lld bytes, version %u\n",
                  static_cast<long long>(report.manifest.offset), static_cast<long long>(report.manifest.size),
                  report.manifest.version);
    out += line;
  }
  std::snprintf(line, sizeof line, "\n%5s  %8s  %-17s  %6s  %s\n", "Index", "Offset", "Kind", "Size", "Fields");
  out += line;
  std::snprintf(line, sizeof line, "%5s  %8s  %-17s  %6s  %s\n", "-----", "--------", "-----------------",
                "------", "------");
  out += line;
  uint64_t bodies = 0, files = 0, packed = 0, plain = 0;
  // The manifest's directories and links, each before the record it is
  // made in front of.
  const std::vector<TreeItem>& items = report.manifest.items;
  auto itemsBefore = [&](uint32_t point) {
    for (int pass = 0; pass < 2; ++pass)
      for (const TreeItem& item : items) {
        if (item.point != point || item.isLink != (pass == 1)) continue;
        std::string fields = QuoteCp437(item.name, false);
        fields += item.isLink ? " -> " + QuoteCp437(item.target, false) : " " + Mode(item.mode);
        std::snprintf(line, sizeof line, "%5s  %8s  %-17s  %6s  ", "", "", item.isLink ? "  link" : "  directory", "");
        out += line + fields + " " + FormatDosStamp(item.stamp) + "\n";
      }
  };
  for (const RecordInfo& r : report.records) {
    itemsBefore(static_cast<uint32_t>(r.index));
    std::string kind(1, static_cast<char>(r.header.kind));
    if (r.header.kind < 0x20 || r.header.kind >= 0x7F) {
      std::snprintf(line, sizeof line, "\\x%02X", r.header.kind);
      kind = line;
    }
    kind += std::string(" ") + RecordKindName(r.kind);
    std::snprintf(line, sizeof line, "%5d  %8lld  %-17s  %6d  ", r.index, static_cast<long long>(r.offset),
                  kind.c_str(), r.header.size);
    std::string row = line + Fields(r);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
    bodies += static_cast<uint64_t>(r.header.size);
    if (IsFileKind(r.kind)) {
      ++files;
      packed += static_cast<uint64_t>(r.dataSize);
      plain += r.decodedSize;
    }
  }
  if (report.sound) itemsBefore(report.runCount);
  std::snprintf(line, sizeof line, "%5s  %8s  %-17s  %6s\n", "-----", "", "", "------");
  out += line;
  std::snprintf(line, sizeof line, "%5zu records", report.records.size());
  std::string count = line;
  std::snprintf(line, sizeof line, "%-34s  %6llu  %llu files, %llu -> %llu bytes\n", count.c_str(),
                static_cast<unsigned long long>(bodies),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(packed),
                static_cast<unsigned long long>(plain));
  out += line;
  if (report.manifest.present)
    out += std::string(41, ' ') + std::to_string(report.manifest.directories) + " directories, " +
           std::to_string(report.manifest.links) + " links\n";
  return out;
}

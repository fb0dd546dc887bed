#include "tools/manifest_writer.h"

#include <cstring>

#include "format/xxh64.h"

namespace {

uint64_t StringsSize(const ManifestPlan& plan) {
  uint64_t size = 0;
  for (const PlannedDirectory& d : plan.directories) size += d.name.size();
  for (const PlannedLink& l : plan.links) size += l.name.size() + l.target.size();
  return size;
}

}  // namespace

uint64_t ManifestBlockSize(const ManifestPlan& plan) {
  return ManifestBodySize(plan.records.size(), plan.directories.size(), plan.links.size(),
                          StringsSize(plan)) +
         ManifestFooterSize;
}

std::vector<uint8_t> EncodeManifest(const ManifestPlan& plan, uint32_t payloadStart,
                                    uint32_t imageSize, uint64_t imageHash) {
  uint64_t total = ManifestBlockSize(plan);
  std::vector<uint8_t> out(static_cast<size_t>(total), 0);
  size_t bodySize = out.size() - ManifestFooterSize;
  ManifestHeader h;
  h.payloadStart = payloadStart;
  h.recordCount = static_cast<uint32_t>(plan.records.size());
  h.directoryCount = static_cast<uint32_t>(plan.directories.size());
  h.linkCount = static_cast<uint32_t>(plan.links.size());
  h.stringsSize = static_cast<uint32_t>(StringsSize(plan));
  h.imageSize = imageSize;
  h.imageHash = imageHash;
  uint8_t* p = out.data();
  EncodeManifestHeader(h, p);
  p += ManifestHeaderSize;
  for (const ManifestRecord& r : plan.records) {
    EncodeManifestRecord(r, p);
    p += ManifestRecordSize;
  }
  uint8_t* strings =
      p + plan.directories.size() * ManifestDirectorySize + plan.links.size() * ManifestLinkSize;
  uint32_t used = 0;
  auto place = [&](const std::string& s) {
    std::memcpy(strings + used, s.data(), s.size());
    uint32_t at = used;
    used += static_cast<uint32_t>(s.size());
    return at;
  };
  for (const PlannedDirectory& d : plan.directories) {
    ManifestDirectory e;
    e.point = d.point;
    e.nameLength = static_cast<uint16_t>(d.name.size());
    e.mode = d.mode;
    e.time = d.time;
    e.date = d.date;
    EncodeManifestDirectory(e, place(d.name), p);
    p += ManifestDirectorySize;
  }
  for (const PlannedLink& l : plan.links) {
    ManifestLink e;
    e.point = l.point;
    e.nameLength = static_cast<uint16_t>(l.name.size());
    e.targetLength = static_cast<uint16_t>(l.target.size());
    e.time = l.time;
    e.date = l.date;
    uint32_t name = place(l.name);
    EncodeManifestLink(e, name, place(l.target), p);
    p += ManifestLinkSize;
  }
  ManifestFooter f;
  f.bodySize = static_cast<uint32_t>(bodySize);
  f.version = ManifestVersion;
  uint8_t* footer = out.data() + bodySize;
  EncodeManifestFooter(f, footer);
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, out.data(), bodySize);
  Xxh64Add(hash, footer, ManifestFooterCoveredSize);
  f.checksum = Xxh64Digest(hash);
  EncodeManifestFooter(f, footer);
  return out;
}

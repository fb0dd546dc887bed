/*
 * Makes installers with a version 1 manifest. EncodeManifestV1 lays header, records, directories,
 * links and strings into one buffer and seals it. AsVersion1 takes a finished installer apart
 * through CheckPayload, rebuilds the plan from the report and passes it to WithManifestOf, which
 * calls the encoder once for the block's size and once more with the real offsets.
 */
#include "tests/support/manifest_v1.h"

#include "format/manifest_format.h"
#include "tests/support/fixtures.h"
#include "tools/payload_check.h"

std::vector<uint8_t> EncodeManifestV1(const ManifestPlan& plan, uint32_t payloadStart,
                                      uint32_t imageSize, uint64_t imageHash) {
  ManifestHeader h;
  h.payloadStart = payloadStart;
  h.recordCount = static_cast<uint32_t>(plan.records.size());
  h.directoryCount = static_cast<uint32_t>(plan.directories.size());
  h.linkCount = static_cast<uint32_t>(plan.links.size());
  h.stringsSize = static_cast<uint32_t>(ManifestStringsSize(plan));
  h.imageSize = imageSize;
  h.imageHash = imageHash;
  // The size follows from the counts and the strings alone; WithManifestOf relies on this when it
  // first encodes with a payload start of 0.
  size_t bodySize = static_cast<size_t>(
      ManifestV1BodySize(h.recordCount, h.directoryCount, h.linkCount, h.stringsSize));
  std::vector<uint8_t> out(bodySize + ManifestFooterSize, 0);
  EncodeManifestV1Header(h, out.data());
  uint8_t* p = out.data() + ManifestV1HeaderSize;
  for (const ManifestRecord& r : plan.records) {
    EncodeManifestV1Record(r, p);
    p += ManifestV1RecordSize;
  }
  uint8_t* links = p + plan.directories.size() * ManifestDirectorySize;
  EncodeTreeEntries(plan, p, links, links + plan.links.size() * ManifestLinkSize);
  // Sealing comes last, once the whole body is written.
  SealManifest(out.data(), bodySize, ManifestVersion1);
  return out;
}

std::vector<uint8_t> AsVersion1(const std::vector<uint8_t>& installer) {
  PayloadReport r = CheckPayload(installer.data(), installer.size());
  if (!r.sound || !r.manifest.present) return {};
  int64_t start = r.trailer.payloadStart;
  ManifestPlan plan;
  for (const RecordInfo& rec : r.records) {
    ManifestRecord m;
    // Back to an offset from the chain's start, as WithManifestOf expects it.
    m.offset = static_cast<uint64_t>(rec.offset - start);
    m.flags = rec.entry.flags & ManifestV1RecordFlags;
    m.mode = rec.entry.mode;
    // The checksums still hold, since the records are moved but not changed.
    m.headHash = rec.entry.headHash;
    m.dataHash = rec.entry.dataHash;
    plan.records.push_back(m);
  }
  for (const TreeItem& item : r.manifest.items) {
    if (item.isLink)
      plan.links.push_back({item.point, item.name, item.target, item.stamp.time, item.stamp.date});
    else
      plan.directories.push_back(
          {item.point, item.name, item.mode, item.stamp.time, item.stamp.date});
  }
  // The image ends where the old manifest begins, so that block is dropped.
  std::vector<uint8_t> image(installer.begin(), installer.begin() + r.manifest.offset);
  std::vector<uint8_t> chain(installer.begin() + start, installer.end() - PayloadTrailerSize);
  return WithManifestOf(image, chain, r.trailer.recordCount, plan, ManifestVersion1);
}

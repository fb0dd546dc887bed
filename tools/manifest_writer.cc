/*
 * Lays out and encodes a manifest from a finished plan. SectionsOf decides which sections exist,
 * where they start and how large the body is, and both ManifestBlockSize and EncodeManifest rely
 * on it, so the announced size and the written block agree. EncodeManifest then writes the header
 * and section table, lets each encoder fill its part of a single buffer, and seals the block last.
 * The size functions for strings and blobs must count exactly what the encoders copy.
 */
#include "tools/manifest_writer.h"

#include <cstring>

#include "format/xxh64.h"

namespace {

// One more than the largest body: the mark of a plan that does not fit.
constexpr uint64_t Beyond = uint64_t{ManifestMaxBodySize} + 1;

// The sections the plan needs, in their order: Records always, the others
// when they hold anything. Offsets from the body's start; the sizes of a
// plan too large for a manifest are cut, and the body's size says so.
struct Sections {
  ManifestSectionEntry entries[ManifestLastSectionType];
  uint32_t count = 0;
  uint64_t bodySize = ManifestHeaderSize;
};

Sections SectionsOf(const ManifestPlan& plan) {
  uint64_t counts[ManifestLastSectionType + 1] = {};
  auto countOf = [&](ManifestSectionType type) -> uint64_t& {
    return counts[static_cast<uint16_t>(type)];
  };
  // Strings and Blobs are counted in bytes, the other sections in entries. The array is indexed by
  // section type; slot 0 stays unused, as the loop below starts at 1.
  countOf(ManifestSectionType::Records) = plan.records.size();
  countOf(ManifestSectionType::Directories) = plan.directories.size();
  countOf(ManifestSectionType::Links) = plan.links.size();
  countOf(ManifestSectionType::Strings) = ManifestStringsSize(plan);
  countOf(ManifestSectionType::Groups) = plan.groups.size();
  countOf(ManifestSectionType::Texts) = plan.texts.size();
  countOf(ManifestSectionType::Progress) = plan.bars.size();
  countOf(ManifestSectionType::Install) = plan.logName.empty() ? 0 : 1;
  countOf(ManifestSectionType::Blobs) = ManifestBlobsSize(plan);
  Sections s;
  for (uint16_t type = 1; type <= ManifestLastSectionType; ++type) {
    uint64_t count = counts[type];
    if (count == 0 && type != static_cast<uint16_t>(ManifestSectionType::Records)) continue;
    // Capped before multiplying, so that a huge plan cannot overflow the sums while its body still
    // comes out above the limit.
    if (count > Beyond) count = Beyond;
    ManifestSectionEntry& e = s.entries[s.count++];
    e.type = type;
    e.count = static_cast<uint32_t>(count);
    e.size = static_cast<uint32_t>(count * ManifestSectionEntryBytes(type));
    s.bodySize += ManifestSectionEntrySize + count * ManifestSectionEntryBytes(type);
  }
  // A second pass, because the first section starts behind the section table, whose length is
  // known only once all sections are counted. With two sections of 100 and 40 bytes, the first
  // starts two table entries behind the header and the second 100 bytes after it.
  uint64_t at = ManifestHeaderSize + uint64_t{s.count} * ManifestSectionEntrySize;
  for (uint32_t i = 0; i < s.count; ++i) {
    s.entries[i].offset = static_cast<uint32_t>(at);
    at += s.entries[i].size;
  }
  if (s.bodySize > ManifestMaxBodySize) s.bodySize = Beyond;
  return s;
}

}  // namespace

uint64_t ManifestBlockSize(const ManifestPlan& plan) {
  return SectionsOf(plan).bodySize + ManifestFooterSize;
}

// The plan must fit, so ask ManifestBlockSize first: for a plan that is too large the buffer is
// sized by the mark and not by the content.
std::vector<uint8_t> EncodeManifest(const ManifestPlan& plan, uint32_t payloadStart,
                                    uint32_t imageSize, uint64_t imageHash) {
  Sections sections = SectionsOf(plan);
  std::vector<uint8_t> out(static_cast<size_t>(sections.bodySize + ManifestFooterSize), 0);
  size_t bodySize = out.size() - ManifestFooterSize;
  ManifestHeader h;
  h.payloadStart = payloadStart;
  h.recordCount = static_cast<uint32_t>(plan.records.size());
  h.imageSize = imageSize;
  h.imageHash = imageHash;
  h.sectionCount = sections.count;
  uint8_t* body = out.data();
  EncodeManifestHeader(h, body);
  // Start of each section by type, null for one that is left out. Its list is then empty, so
  // nothing is written through the null pointer.
  uint8_t* at[ManifestLastSectionType + 1] = {};
  for (uint32_t i = 0; i < sections.count; ++i) {
    const ManifestSectionEntry& e = sections.entries[i];
    EncodeManifestSectionEntry(e, body + ManifestHeaderSize + i * ManifestSectionEntrySize);
    at[e.type] = body + e.offset;
  }
  uint8_t* p = at[static_cast<int>(ManifestSectionType::Records)];
  for (const ManifestRecord& r : plan.records) {
    EncodeManifestRecord(r, p);
    p += ManifestRecordSize;
  }
  p = at[static_cast<int>(ManifestSectionType::Groups)];
  for (const ManifestGroup& g : plan.groups) {
    EncodeManifestGroup(g, p);
    p += ManifestGroupSize;
  }
  EncodeTreeEntries(plan, at[static_cast<int>(ManifestSectionType::Directories)],
                    at[static_cast<int>(ManifestSectionType::Links)],
                    at[static_cast<int>(ManifestSectionType::Strings)]);
  EncodePointEntries(plan, at[static_cast<int>(ManifestSectionType::Texts)],
                     at[static_cast<int>(ManifestSectionType::Progress)],
                     at[static_cast<int>(ManifestSectionType::Blobs)]);
  // EncodeTreeEntries packs its strings from offset 0, and the log name takes the rest: with 30
  // bytes of tree strings and a name of 9, the total is 39 and the name goes to offset 30.
  if (!plan.logName.empty()) {
    // Behind the tree's strings.
    uint64_t name = ManifestStringsSize(plan) - plan.logName.size();
    std::memcpy(at[static_cast<int>(ManifestSectionType::Strings)] + name, plan.logName.data(),
                plan.logName.size());
    ManifestInstall install;
    install.logNameLength = static_cast<uint16_t>(plan.logName.size());
    EncodeManifestInstall(install, static_cast<uint32_t>(name),
                          at[static_cast<int>(ManifestSectionType::Install)]);
  }
  // Must come last, as the checksum covers every byte of the body.
  SealManifest(out.data(), bodySize, ManifestVersion);
  return out;
}

void SealManifest(uint8_t* block, size_t bodySize, uint16_t version) {
  ManifestFooter f;
  f.bodySize = static_cast<uint32_t>(bodySize);
  f.version = version;
  uint8_t* footer = block + bodySize;
  // Written twice: the first time so that the size and version are in place to be hashed, the
  // second time to add the checksum, which therefore has to lie outside the covered bytes.
  EncodeManifestFooter(f, footer);
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, block, bodySize);
  Xxh64Add(hash, footer, ManifestFooterCoveredSize);
  f.checksum = Xxh64Digest(hash);
  EncodeManifestFooter(f, footer);
}

void EncodeTreeEntries(const ManifestPlan& plan, uint8_t* directories, uint8_t* links,
                       uint8_t* strings) {
  uint32_t used = 0;
  // Appends a string without a terminator and returns where it begins: "bin" and then "bin/x" land
  // at 0 and 3, leaving `used` at 8. The entries carry the lengths.
  auto place = [&](const std::string& s) {
    std::memcpy(strings + used, s.data(), s.size());
    uint32_t offset = used;
    used += static_cast<uint32_t>(s.size());
    return offset;
  };
  uint8_t* p = directories;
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
  p = links;
  for (const PlannedLink& l : plan.links) {
    ManifestLink e;
    e.point = l.point;
    e.nameLength = static_cast<uint16_t>(l.name.size());
    e.targetLength = static_cast<uint16_t>(l.target.size());
    e.time = l.time;
    e.date = l.date;
    // Placed in a statement of its own because C++ leaves the order of argument evaluation open;
    // this way the name always stands in front of its target.
    uint32_t name = place(l.name);
    EncodeManifestLink(e, name, place(l.target), p);
    p += ManifestLinkSize;
  }
}

void EncodePointEntries(const ManifestPlan& plan, uint8_t* texts, uint8_t* bars, uint8_t* blobs) {
  uint32_t used = 0;
  for (const PlannedText& t : plan.texts) {
    ManifestText e;
    e.point = t.point;
    e.compressedSize = static_cast<uint32_t>(t.compressed.size());
    e.size = t.size;
    e.hash = t.hash;
    // The entry takes `used` before it moves on, so it points at the start of this text's bytes.
    EncodeManifestText(e, used, texts);
    texts += ManifestTextSize;
    std::memcpy(blobs + used, t.compressed.data(), t.compressed.size());
    used += e.compressedSize;
  }
  for (const PlannedBar& b : plan.bars) {
    EncodeManifestBar({b.point, b.x, b.y, b.attr, b.width}, bars);
    bars += ManifestBarSize;
  }
}

uint64_t ManifestBlobsSize(const ManifestPlan& plan) {
  uint64_t size = 0;
  for (const PlannedText& t : plan.texts) size += t.compressed.size();
  return size;
}

// Has to match what EncodeTreeEntries and EncodeManifest copy. A new kind of string must be
// counted here too, or the log name's offset and the section's size go wrong.
uint64_t ManifestStringsSize(const ManifestPlan& plan) {
  uint64_t size = 0;
  for (const PlannedDirectory& d : plan.directories) size += d.name.size();
  for (const PlannedLink& l : plan.links) size += l.name.size() + l.target.size();
  return size + plan.logName.size();
}

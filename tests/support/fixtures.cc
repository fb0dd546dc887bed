/*
 * Builds installers and payload streams as byte vectors, and searches directories for temporary
 * files left behind. An installer is laid out as image, manifest, record chain and trailer:
 * WithManifest takes a plain one apart, computes its records' checksums and hands the pieces to
 * WithManifestOf, which joins them with the manifest in between. Resealed and ManifestEntryBytes
 * work on finished bytes instead, through EntriesOf, which walks back from the trailer to the
 * manifest's footer and body. The pointers it yields point into the caller's vector and hold only
 * until that vector reallocates.
 */
#include "tests/support/fixtures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/support/manifest_v1.h"
#include "tools/installer_bytes.h"
#include "tools/manifest_writer.h"
#include "tools/payload_check.h"
#include "tools/stream_decode.h"

// Up to eight plain bytes follow each flag byte, whose low n bits are set, one for each literal.
// Ten bytes give 0xFF, eight bytes, 0x03, two bytes: 12 in all. Empty input gives an empty stream.
std::vector<uint8_t> LiteralStream(const std::string& plain) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < plain.size(); i += 8) {
    size_t n = plain.size() - i < 8 ? plain.size() - i : 8;
    out.push_back(static_cast<uint8_t>((1u << n) - 1));
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(i),
               plain.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime find out whether summer time holds on that date; 0 would read a
  // summer hour as standard time.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened counts as empty.
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find(".zdk-") != std::string::npos) found.push_back(dir + "/" + name);
    struct stat st;
    // lstat does not follow links, so a link to a parent directory cannot send the recursion round
    // in circles. A directory whose own name matches is reported and searched as well.
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> below = Leftovers(dir + "/" + name);
      found.insert(found.end(), below.begin(), below.end());
    }
  }
  closedir(d);
  return found;
}

std::vector<uint8_t> WithManifestOf(const std::vector<uint8_t>& image,
                                    const std::vector<uint8_t>& chain, int16_t recordCount,
                                    ManifestPlan plan, uint16_t version) {
  auto encode = [&](uint32_t payloadStart) {
    uint32_t imageSize = static_cast<uint32_t>(image.size());
    uint64_t imageHash = Xxh64(image.data(), image.size());
    return version == ManifestVersion1 ? EncodeManifestV1(plan, payloadStart, imageSize, imageHash)
                                       : EncodeManifest(plan, payloadStart, imageSize, imageHash);
  };
  // The block's size does not depend on the offsets.
  uint32_t payloadStart = static_cast<uint32_t>(image.size() + encode(0).size());
  // From here on the offsets count from the start of the file. With an image of 1000 bytes and a
  // block of 200, payloadStart is 1200 and a record at 50 moves to 1250. `plan` is a copy, so the
  // caller's offsets stay as they were.
  for (ManifestRecord& m : plan.records) m.offset += payloadStart;
  std::vector<uint8_t> block = encode(payloadStart);
  std::vector<uint8_t> out = image;
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), chain.begin(), chain.end());
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(payloadStart);
  t.recordCount = recordCount;
  t.checkValue = TrailerCheckValue(t.payloadStart, t.recordCount);
  uint8_t trailer[PayloadTrailerSize];
  EncodeTrailer(t, trailer);
  out.insert(out.end(), trailer, trailer + PayloadTrailerSize);
  return out;
}

std::vector<uint8_t> WithManifest(const std::vector<uint8_t>& plain, const ManifestPlan& items,
                                  uint16_t version) {
  PayloadReport r = CheckPayload(plain.data(), plain.size());
  // An empty result tells the caller that `plain` is unsound or already has a manifest.
  if (!r.sound || r.manifest.present) return {};
  size_t start = static_cast<size_t>(r.trailer.payloadStart);
  ManifestPlan plan = items;
  // Surplus records of `items` are cut off here, and missing ones get default values.
  plan.records.resize(r.records.size());
  MemoryBytes bytes(plain.data(), plain.size());
  for (size_t i = 0; i < r.records.size(); ++i) {
    const RecordInfo& rec = r.records[i];
    ManifestRecord& m = plan.records[i];
    ManifestRecord fresh;
    fresh.mode = m.mode;
    fresh.flags = m.flags;
    m = fresh;
    // A record reaches to the start of the next one, the last record to the trailer.
    int64_t next = i + 1 < r.records.size() ? r.records[i + 1].offset : r.trailerOffset;
    int64_t head = RecordHeadLength(
        rec.header, static_cast<uint8_t>(IsFileKind(rec.kind) ? rec.text.size() : 0));
    // Counted from the chain's start, because WithManifestOf adds the new payload start itself.
    m.offset = static_cast<uint64_t>(rec.offset - static_cast<int64_t>(start));
    m.headHash = Xxh64(plain.data() + rec.offset, static_cast<size_t>(head));
    m.dataHash =
        Xxh64(plain.data() + rec.offset + head, static_cast<size_t>(next - rec.offset - head));
    // What follows needs a stream to decode and an entry that can hold the result, so other kinds
    // and version 1 stop here.
    if (version == ManifestVersion1 || !IsFileKind(rec.kind)) continue;
    Xxh64State content;
    Xxh64Begin(content);
    DecodeStream(bytes, rec.dataOffset, rec.dataSize, nullptr, nullptr, {nullptr, &content},
                 m.decodedSize);
    m.decodedHash = Xxh64Digest(content);
    m.flags |= ManifestDecodedKnown;
  }
  std::vector<uint8_t> image(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(start));
  // The old trailer is left out: the manifest moves the payload, so WithManifestOf writes a new
  // one.
  std::vector<uint8_t> chain(plain.begin() + static_cast<std::ptrdiff_t>(start),
                             plain.end() - PayloadTrailerSize);
  return WithManifestOf(image, chain, r.trailer.recordCount, plan, version);
}

namespace {

// The record entries of an installer's manifest, as they stand in its bytes.
struct EntryTable {
  uint16_t version = 0;
  uint8_t* body = nullptr;
  uint8_t* footer = nullptr;
  uint8_t* entries = nullptr;
  uint32_t count = 0;
  size_t size = 0;  // of an entry

  // Version 1 stores an offset in four bytes, version 2 in eight.
  int64_t Offset(uint32_t i) const {
    const uint8_t* e = entries + i * size;
    return version == ManifestVersion1 ? ReadLe32(e) : static_cast<int64_t>(ReadLe64(e));
  }
  // Where the head's and the stream's checksums stand.
  uint8_t* Hashes(uint32_t i) const {
    return entries + i * size + (version == ManifestVersion1 ? 8 : 16);
  }
};

// The installer must have a manifest, since the footer is taken to end exactly where the payload
// starts. `entries` stays null when a version 2 body lists no Records section.
EntryTable EntriesOf(std::vector<uint8_t>& installer) {
  EntryTable t;
  uint8_t* f = installer.data();
  PayloadTrailer trailer = DecodeTrailer(f + installer.size() - PayloadTrailerSize);
  t.footer = f + trailer.payloadStart - ManifestFooterSize;
  // The footer holds the body's size at byte 8, and the body ends where the footer begins.
  t.body = t.footer - ReadLe32(t.footer + 8);
  t.version = ReadLe16(t.footer + 12);
  t.count = ReadLe32(t.body + 4);
  if (t.version == ManifestVersion1) {
    t.entries = t.body + ManifestV1HeaderSize;
    t.size = ManifestV1RecordSize;
    return t;
  }
  t.size = ManifestRecordSize;
  uint32_t sections = ReadLe32(t.body + 12);
  for (uint32_t i = 0; i < sections; ++i) {
    ManifestSectionEntry s =
        DecodeManifestSectionEntry(t.body + ManifestHeaderSize + i * ManifestSectionEntrySize);
    if (s.type == static_cast<uint16_t>(ManifestSectionType::Records))
      t.entries = t.body + s.offset;
  }
  return t;
}

}  // namespace

// Works on its own copy and returns it. Record bounds come from the manifest's entries, not from a
// walk along the chain, so a changed offset decides which bytes are hashed.
std::vector<uint8_t> Resealed(std::vector<uint8_t> installer) {
  uint8_t* f = installer.data();
  int64_t trailerOffset = static_cast<int64_t>(installer.size()) - PayloadTrailerSize;
  EntryTable t = EntriesOf(installer);
  // A manifest without its Records section: only its own checksum.
  for (uint32_t i = 0; t.entries && i < t.count; ++i) {
    int64_t offset = t.Offset(i);
    int64_t end = i + 1 < t.count ? t.Offset(i + 1) : trailerOffset;
    RecordHeader h = DecodeHeader(f + offset);
    // A file's name length is the last byte of the fixed part of its body; the head's length
    // depends on it.
    uint8_t nameLength =
        IsFileKind(KindOf(h.kind)) ? f[offset + RecordHeaderSize + FileBodyFixedSize - 1] : 0;
    int64_t head = RecordHeadLength(h, nameLength);
    WriteLe64(t.Hashes(i), Xxh64(f + offset, static_cast<size_t>(head)));
    WriteLe64(t.Hashes(i) + 8, Xxh64(f + offset + head, static_cast<size_t>(end - offset - head)));
  }
  // This must come last: the manifest's own checksum has to cover the entry checksums written
  // above.
  SealManifest(t.body, static_cast<size_t>(t.footer - t.body), t.version);
  return installer;
}

// `index` must be below the record count. Resealed, run after a change here, replaces the entry's
// two checksums but keeps its other fields.
uint8_t* ManifestEntryBytes(std::vector<uint8_t>& installer, uint32_t index) {
  EntryTable t = EntriesOf(installer);
  return t.entries + index * t.size;
}

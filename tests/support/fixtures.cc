#include "tests/support/fixtures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tools/manifest_writer.h"
#include "tools/payload_check.h"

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
  tm.tm_isdst = -1;
  return mktime(&tm);
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find(".zdk-") != std::string::npos) found.push_back(dir + "/" + name);
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> below = Leftovers(dir + "/" + name);
      found.insert(found.end(), below.begin(), below.end());
    }
  }
  closedir(d);
  return found;
}

std::vector<uint8_t> WithManifest(const std::vector<uint8_t>& plain, const ManifestPlan& items) {
  PayloadReport r = CheckPayload(plain.data(), plain.size());
  if (!r.sound || r.manifest.present) return {};
  size_t start = static_cast<size_t>(r.trailer.payloadStart);
  ManifestPlan plan = items;
  plan.records.resize(r.records.size());
  for (ManifestRecord& m : plan.records) {
    ManifestRecord fresh;
    fresh.mode = m.mode;
    fresh.flags = m.flags;
    m = fresh;
  }
  uint64_t shift = ManifestBlockSize(plan);  // the size does not depend on the offsets
  for (size_t i = 0; i < r.records.size(); ++i) {
    const RecordInfo& rec = r.records[i];
    ManifestRecord& m = plan.records[i];
    int64_t next = i + 1 < r.records.size() ? r.records[i + 1].offset : r.trailerOffset;
    int64_t head = RecordHeadLength(
        rec.header, static_cast<uint8_t>(IsFileKind(rec.kind) ? rec.text.size() : 0));
    m.offset = static_cast<uint32_t>(rec.offset + static_cast<int64_t>(shift));
    m.headHash = Xxh64(plain.data() + rec.offset, static_cast<size_t>(head));
    m.dataHash =
        Xxh64(plain.data() + rec.offset + head, static_cast<size_t>(next - rec.offset - head));
  }
  uint32_t payloadStart = static_cast<uint32_t>(start + shift);
  std::vector<uint8_t> out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(start));
  std::vector<uint8_t> block =
      EncodeManifest(plan, payloadStart, static_cast<uint32_t>(start), Xxh64(plain.data(), start));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(start),
             plain.end() - PayloadTrailerSize);
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(payloadStart);
  t.recordCount = r.trailer.recordCount;
  t.checkValue = TrailerCheckValue(t.payloadStart, t.recordCount);
  uint8_t trailer[PayloadTrailerSize];
  EncodeTrailer(t, trailer);
  out.insert(out.end(), trailer, trailer + PayloadTrailerSize);
  return out;
}

std::vector<uint8_t> Resealed(std::vector<uint8_t> installer) {
  uint8_t* f = installer.data();
  int64_t trailerOffset = static_cast<int64_t>(installer.size()) - PayloadTrailerSize;
  PayloadTrailer t = DecodeTrailer(f + trailerOffset);
  uint8_t* footer = f + t.payloadStart - ManifestFooterSize;
  uint8_t* body = footer - ReadLe32(footer + 8);
  uint32_t count = ReadLe32(body + 4);
  uint8_t* entries = body + ManifestHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = entries + static_cast<size_t>(i) * ManifestRecordSize;
    int64_t offset = ReadLe32(e);
    int64_t end = i + 1 < count ? ReadLe32(e + ManifestRecordSize) : trailerOffset;
    RecordHeader h = DecodeHeader(f + offset);
    uint8_t nameLength =
        IsFileKind(KindOf(h.kind)) ? f[offset + RecordHeaderSize + FileBodyFixedSize - 1] : 0;
    int64_t head = RecordHeadLength(h, nameLength);
    WriteLe64(e + 8, Xxh64(f + offset, static_cast<size_t>(head)));
    WriteLe64(e + 16, Xxh64(f + offset + head, static_cast<size_t>(end - offset - head)));
  }
  size_t bodySize = static_cast<size_t>(footer - body);
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, body, bodySize);
  Xxh64Add(hash, footer, ManifestFooterCoveredSize);
  WriteLe64(footer + 16, Xxh64Digest(hash));
  return installer;
}

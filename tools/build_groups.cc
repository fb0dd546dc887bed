#include "tools/build_groups.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "codec/zstd_encoder.h"
#include "tools/payload_writer.h"

namespace {

constexpr size_t ProbePiece = 64 * 1024;

// Whether a sample of the file (its start, middle and end) stays at 97 % or
// more of its size at level 1. A file that cannot be read now is left to
// the emitter, which reports it.
bool DoesNotCompress(const PlannedFile& f) {
  int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (f.inTree ? O_NOFOLLOW : 0));
  if (fd < 0) return false;
  std::vector<uint8_t> piece(ProbePiece);
  uint64_t sampled = 0, compressed = 0;
  const uint64_t at[] = {0, f.size / 2 - ProbePiece / 2, f.size - ProbePiece};
  for (uint64_t from : at) {
    ssize_t n = pread(fd, piece.data(), piece.size(), static_cast<off_t>(from));
    if (n <= 0) break;
    sampled += static_cast<uint64_t>(n);
    compressed += ZstdFastCompressedSize(piece.data(), static_cast<size_t>(n));
  }
  close(fd);
  return sampled > 0 && compressed * 100 >= sampled * 97;
}

struct Field {
  uint8_t x = 0, y = 0, attr = 7;  // as the installer starts
};

// Where a group's carriers go: right in front of its first file, unless a
// ResumeMark stands between the last text record and it: a ConfirmDir's
// Space lands behind that mark with its own field in force, so the
// carriers go in front of the mark, where the field is the last text
// record's on every way there. A carrier is a ShowText of an empty text at
// that field: it sets what is set and writes nothing.
struct Place {
  size_t before = 0;  // the record (of the plan before the carriers) it goes in front of
  Field field;
};

Place PlaceFor(const std::vector<PlannedRecord>& records, size_t firstFile) {
  Place place;
  place.before = firstFile;
  size_t text = firstFile;
  for (size_t i = firstFile; i-- > 0;) {
    const std::vector<uint8_t>& b = records[i].bytes;
    if (records[i].isFile || b.size() < RecordHeaderSize) continue;
    RecordKind kind = KindOf(b[7]);
    if (IsTextKind(kind)) {
      text = i;
      place.field = {b[8], b[9], b[10]};
      break;
    }
  }
  for (size_t i = text == firstFile ? 0 : text + 1; i < firstFile; ++i)
    if (!records[i].isFile && records[i].bytes.size() >= RecordHeaderSize &&
        KindOf(records[i].bytes[7]) == RecordKind::ResumeMark) {
      place.before = i;
      break;
    }
  return place;
}

uint32_t CarriersFor(uint64_t size) {
  uint64_t bound = ZstdFrameBound(size);
  uint64_t n = (bound + static_cast<uint64_t>(CarrierMaxCarried) - 1) /
               static_cast<uint64_t>(CarrierMaxCarried);
  return static_cast<uint32_t>(n == 0 ? 1 : n);
}

}  // namespace

bool PlanGroups(BuildPlan& plan, BuildReport& report) {
  std::vector<PlannedRecord>& records = plan.records;
  // The groups in the plan's indices, before any carrier.
  std::vector<PlannedGroup> groups;
  bool open = false;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].isFile) {
      open = false;
      continue;
    }
    const PlannedFile& f = records[i].file;
    bool alone = f.size >= ZstdProbeMinSize && DoesNotCompress(f);
    if (alone || !open || groups.back().size + f.size > ZstdGroupCap) {
      PlannedGroup g;
      g.firstFile = static_cast<uint32_t>(i);
      g.level = alone ? 1 : plan.codec.level;
      g.longWindow = !alone && plan.codec.longWindow;
      groups.push_back(g);
    }
    open = !alone;
    PlannedGroup& g = groups.back();
    ++g.files;
    g.size += f.size;
  }

  std::vector<Place> places;
  size_t carriers = 0;
  for (PlannedGroup& g : groups) {
    g.carriers = CarriersFor(g.size);
    carriers += g.carriers;
    places.push_back(PlaceFor(records, g.firstFile));
  }
  if (records.size() + carriers > MaxRecords)
    return report.Error({}, "more than 65535 records with the carriers of the zstd groups (" +
                                std::to_string(carriers) + ")");

  // The chain with the carriers in it; `moved[i]` is where record i went.
  std::vector<PlannedRecord> chain;
  std::vector<uint32_t> moved(records.size() + 1);
  size_t next = 0;
  for (size_t i = 0; i <= records.size(); ++i) {
    for (; next < groups.size() && places[next].before == i; ++next) {
      PlannedGroup& g = groups[next];
      g.firstCarrier = static_cast<uint32_t>(chain.size());
      for (uint32_t k = 0; k < g.carriers; ++k) {
        PayloadWriter w;
        const Field& field = places[next].field;
        w.Text(RecordKind::ShowText, field.x, field.y, field.attr, "");
        PlannedRecord carrier;
        carrier.isCarrier = true;
        carrier.bytes = std::move(w.bytes);
        carrier.group = static_cast<uint32_t>(next);
        chain.push_back(std::move(carrier));
      }
    }
    moved[i] = static_cast<uint32_t>(chain.size());
    if (i < records.size()) chain.push_back(std::move(records[i]));
  }
  for (size_t k = 0; k < groups.size(); ++k) {
    PlannedGroup& g = groups[k];
    g.firstFile = moved[g.firstFile];
    for (uint32_t i = 0; i < g.files; ++i) chain[g.firstFile + i].group = static_cast<uint32_t>(k);
  }
  for (PlannedDirectory& d : plan.manifest.directories) d.point = moved[d.point];
  for (PlannedLink& l : plan.manifest.links) l.point = moved[l.point];
  for (PlannedText& t : plan.manifest.texts) t.point = moved[t.point];
  for (PlannedBar& b : plan.manifest.bars) b.point = moved[b.point];
  records = std::move(chain);
  plan.groups = std::move(groups);
  return true;
}

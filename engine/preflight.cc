#include "engine/preflight.h"

#include <cstring>

#include "engine/archive_reader.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/space_check.h"
#include "engine/stops.h"
#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "format/safe_name.h"

namespace {

// A record's head, read in one piece as long as the manifest says the
// record is (at most what a head in front of a stream holds): the reader
// takes its pieces from here, and what lies beyond from the file.
struct HeadBytes {
  int64_t start = 0;
  uint32_t have = 0;
  uint8_t bytes[RecordHeadRoom];
};

bool ReadHeadAt(void* context, int64_t pos, uint8_t* out, uint32_t count) {
  const HeadBytes& h = *static_cast<const HeadBytes*>(context);
  if (pos >= h.start && pos < h.start + h.have) {
    uint32_t n = static_cast<uint32_t>(h.start + h.have - pos);
    if (n > count) n = count;
    std::memcpy(out, h.bytes + (pos - h.start), n);
    pos += n;
    out += n;
    count -= n;
  }
  return count == 0 || archiveSource.readAt(archiveSource.context, pos, out, count);
}

const char* HeadWhyFailed(void*) { return archiveSource.whyFailed(archiveSource.context); }

// A name the run would make that leaves the target directory: absolute,
// or with a ".." step. (The plain format's other names that are no file,
// an empty one, one with a zero byte, are the platform's to refuse.)
void CheckName(ProblemPlace place, const uint8_t* name, int length) {
  Problem problem;
  problem.place = place;
  if (LeavingNameText(name, length) != nullptr && !JudgeName(name, length, problem))
    ReportCorrupt(problem);
}

// The directories and links of the manifest, which is in memory.
void CheckTreeNames(const ManifestView& v) {
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(v, i);
    CheckName(ProblemPlace::Directory, d.name, d.nameLength);
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    CheckName(ProblemPlace::Link, l.name, l.nameLength);
  }
}

// Record `index` against its entry, through the reader as the run reads it.
// Static: no room taken on the stack for every record.
HeadBytes h;
RecordHead head;

void CheckRecord(const ManifestView& v, const PayloadLayout& layout, uint32_t index) {
  h.start = ManifestRecordAt(v, index).offset;
  int64_t end = ManifestRecordEnd(v, index, layout.trailerOffset);
  // The manifest keeps every record at least a header long.
  h.have = end - h.start < RecordHeadRoom ? static_cast<uint32_t>(end - h.start) : RecordHeadRoom;
  Problem problem;
  if (!archiveSource.readAt(archiveSource.context, h.start, h.bytes, h.have)) {
    problem.kind = ProblemKind::ReadFailed;
    ReportCorrupt(problem);
  }
  const ByteSource source = {ReadHeadAt, HeadWhyFailed, &h};
  if (!ReadRecordHead(source, layout, index, h.start, head, problem) ||
      !CompareWithEntry(v, layout, head, problem) || !ApplyGroupEntry(source, v, head, problem))
    ReportCorrupt(problem);
  CheckHeadHash(source, head);
  if (IsFileKind(head.kind)) CheckName(ProblemPlace::Record, head.Name(), head.nameLength);
  NoteRecordSpace(head);
  Xxh64State hash;
  Xxh64Begin(hash);
  HashFromArchive(archiveSource, head.headEnd, head.next, hash);
  if (VerifiesChecksums && !CompareStreamHash(v, head, Xxh64Digest(hash), problem))
    ReportCorrupt(problem);
}

}  // namespace

void PreflightCheck() {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || OnlyReading()) return;
  CheckTreeNames(*v);
  PayloadLayout layout = ArchiveLayout();
  for (uint32_t i = 0; i < v->header.recordCount; ++i) CheckRecord(*v, layout, i);
  // The room, where the target is known before the chain runs (--target).
  const auto& target = runOptions.givenTarget;
  if (runOptions.mode == RunMode::Unattended && !target.Empty())
    CheckSpaceBeforeWriting(target.chars, target.length);
}

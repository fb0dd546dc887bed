#include "engine/record_check.h"

#include <cstdlib>

#include "engine/archive_reader.h"
#include "engine/installer_state.h"
#include "engine/stops.h"
#include "engine/walk_report.h"

namespace {

struct RecordCheck {
  bool loaded = false;
  uint8_t* body = nullptr;  // the manifest's bytes, held for the run, then the directory marks
  uint8_t* marks = nullptr;
  uint8_t* earlier = nullptr;
  ManifestView view;
  ManifestRecord entry;
  bool streaming = false;  // the stream of the current record is being hashed
  Xxh64State hash;
  // What the current file record decodes to, counted and hashed when its
  // entry gives them.
  bool decoding = false;
  uint64_t decodedSize = 0;
  Xxh64State decodedHash;
};

RecordCheck check;

// Hashing the image, a record's skipped bytes and the pre-flight's
// streams; the decoder's blocks are spoken for. Twice the archive's 64 KiB
// buffer, so that long reads go past it straight into this one.
uint8_t scratch[128 * 1024];

}  // namespace

void HashFromArchive(const ByteSource& source, int64_t from, int64_t to, Xxh64State& hash) {
  Problem problem;
  if (VerifiesChecksums && !HashRange(source, from, to, hash, scratch, sizeof scratch, problem))
    ReportCorrupt(problem);
}

void CheckHeadHash(const ByteSource& source, const RecordHead& head) {
  if (!VerifiesChecksums) return;
  Problem problem;
  Xxh64State hash;
  Xxh64Begin(hash);
  if (!HashRecordHead(source, head, hash, scratch, sizeof scratch, problem) ||
      !CompareHeadHash(check.view, head, Xxh64Digest(hash), problem))
    ReportCorrupt(problem);
}

const ManifestView* LoadedManifest() { return check.loaded ? &check.view : nullptr; }

uint8_t* DirectoryMarks() { return check.marks; }

uint8_t* EarlierDirectoryMarks() { return check.earlier; }

int RecordMode() {
  if (!check.loaded || !(check.entry.flags & ManifestModeGiven)) return -1;
  return check.entry.mode;
}

bool RecordDecodedSize(uint64_t& size) {
  if (!check.loaded || !(check.entry.flags & ManifestDecodedKnown)) return false;
  size = check.entry.decodedSize;
  return true;
}

void ForgetManifest() {
  check.loaded = false;
  installer.widePositions = false;
  check.streaming = false;
  check.decoding = false;
  ReportManifest(nullptr);
}

void LoadManifest() {
  ForgetManifest();
  PayloadLayout layout = ArchiveLayout();
  FoundManifest found;
  Problem problem;
  bool sound = FindManifest(archiveSource, layout, found, problem);
  if (found.present) {
    ListedManifest shown = ListedManifestOf(found, nullptr);
    ReportManifest(&shown);
  }
  if (!sound) ReportCorrupt(problem);
  if (!found.present) return;
  // A run before in the same process (the headless runner) leaves its own.
  std::free(check.body);
  // Each directory takes 16 bytes of the body, so a bit of it fits in a
  // 128th; two marks each.
  uint32_t size = found.footer.bodySize;
  size_t marks = size / ManifestDirectorySize + 1;
  check.body = static_cast<uint8_t*>(std::calloc(size + 2 * marks, 1));
  if (!check.body) StopWith("Not enough memory");
  check.marks = check.body + size;
  check.earlier = check.marks + marks;
  if (!ReadManifest(archiveSource, layout, found, check.body, check.view, problem))
    ReportCorrupt(problem);
  if (VerifiesChecksums &&
      !CheckManifestImage(archiveSource, check.view, scratch, sizeof scratch, problem))
    ReportCorrupt(problem);
  ListedManifest shown = ListedManifestOf(found, &check.view);
  ReportManifest(&shown);
  check.loaded = true;
  installer.widePositions = check.view.header.version != ManifestVersion1;
}

void CheckRecordHead() {
  check.streaming = false;
  check.decoding = false;
  if (!check.loaded) return;
  RecordHead& head = CurrentHeadToCheck();
  Problem problem;
  if (!CompareWithEntry(check.view, ArchiveLayout(), head, problem) ||
      !ApplyGroupEntry(archiveSource, check.view, head, problem))
    ReportCorrupt(problem);
  check.entry = ManifestRecordAt(check.view, head.index);
  CheckHeadHash(archiveSource, head);
  // The walks that only read check nothing ahead: a carrier's bytes are
  // checked as it is walked, before a file of its group is decoded.
  if ((check.entry.flags & ManifestCarrier) && OnlyReading()) {
    Xxh64State carried;
    Xxh64Begin(carried);
    HashFromArchive(archiveSource, head.headEnd, head.next, carried);
    if (VerifiesChecksums && !CompareStreamHash(check.view, head, Xxh64Digest(carried), problem))
      ReportCorrupt(problem);
  }
  if (HasStream(head.kind)) {
    Xxh64Begin(check.hash);
    check.streaming = true;
  }
  // The reader has refused decoded data for a record that is no file.
  if (VerifiesChecksums && (check.entry.flags & ManifestDecodedKnown)) {
    Xxh64Begin(check.decodedHash);
    check.decodedSize = 0;
    check.decoding = true;
  }
}

void NoteStreamBytes(const uint8_t* data, uint32_t count) {
  if (VerifiesChecksums && check.streaming) Xxh64Add(check.hash, data, count);
}

void CheckStreamEnd() {
  if (!check.streaming) return;
  check.streaming = false;
  Problem problem;
  if (VerifiesChecksums &&
      !CompareStreamHash(check.view, CurrentHead(), Xxh64Digest(check.hash), problem))
    ReportCorrupt(problem);
}

void NoteDecodedBytes(const uint8_t* data, uint32_t count) {
  if (!check.decoding) return;
  Xxh64Add(check.decodedHash, data, count);
  check.decodedSize += count;
  // Data past the size the manifest gives stop a run that writes at once:
  // no more is written than was planned. The walks that only read judge
  // the stream's checksum first, as zendrak check does.
  if (check.decodedSize > check.entry.decodedSize && WritesFiles()) CheckDecodedEnd();
}

void CheckDecodedEnd() {
  if (!check.decoding) return;
  check.decoding = false;
  Problem problem;
  AtRecord(problem, CurrentHead());
  if (!CompareDecoded(check.entry, check.decodedSize, Xxh64Digest(check.decodedHash), problem))
    ReportCorrupt(problem);
}

#include "engine/record_check.h"

#include <cstdlib>

#include "engine/archive_reader.h"
#include "engine/chain_walk.h"
#include "engine/installer_state.h"
#include "engine/stops.h"
#include "format/xxh64.h"
#include "platform/archive_file.h"

namespace {

// Only the benchmarks' copy of the stub (zendrak-stub-unverified) is built
// without the checksums, to tell what they cost from what the rest of the
// manifest does: it hashes nothing and compares nothing, and runs the same
// otherwise.
#ifdef ZENDRAK_BENCH_UNVERIFIED
constexpr bool Verifying = false;
#else
constexpr bool Verifying = true;
#endif

enum class Phase { Idle, Head, Stream };

struct RecordCheck {
  bool loaded = false;
  uint8_t* body = nullptr;  // the manifest's bytes, held for the run, then the directory marks
  uint8_t* marks = nullptr;
  ManifestView view;
  Phase phase = Phase::Idle;
  ManifestRecord entry;
  Xxh64State hash;
  int64_t headBytes = 0;             // read of the record so far
  int64_t streamStart = 0, end = 0;  // of the record being checked
  // What a listing shows of the manifest, as far as it was read.
  bool found = false;
  ListedManifest shown;
};

RecordCheck check;

// Hashing the image, a record's skipped bytes and the pre-flight's
// streams; the decoder's blocks are spoken for. Twice the archive's 64 KiB
// buffer, so that long reads go past it straight into this one.
uint8_t scratch[128 * 1024];

// A problem with the bytes concerned, as zendrak check names them.
char problem[160];

const char* WithBytes(const char* before, int64_t from, int64_t to, const char* after) {
  Put(problem, sizeof problem, "%s (bytes %lld..%lld) %s", before, static_cast<long long>(from),
      static_cast<long long>(to - 1), after);
  return problem;
}

}  // namespace

void HashFromFile(Xxh64State& hash, int64_t count) {
  while (Verifying && count > 0) {
    uint32_t want = count < static_cast<int64_t>(sizeof scratch) ? static_cast<uint32_t>(count)
                                                                 : sizeof scratch;
    if (PlatformRead(installer.archiveFile, scratch, want) != want)
      ReportCorrupt("the file ends early");
    Xxh64Add(hash, scratch, want);
    count -= want;
  }
}

bool HashDiffers(const Xxh64State& hash, uint64_t expected) {
  return Verifying && Xxh64Digest(hash) != expected;
}

const char* HeadMismatch(RecordKind kind, int64_t from, int64_t to) {
  return WithBytes(IsFileKind(kind)  ? "its header, time, date or name"
                   : HasStream(kind) ? "its header"
                                     : "its header or body",
                   from, to, "do not match the manifest's checksum");
}

const char* EndMismatch(int64_t end, int64_t expected) {
  Put(problem, sizeof problem,
      "it ends at offset %lld, the manifest says %lld (its size is damaged)",
      static_cast<long long>(end), static_cast<long long>(expected));
  return problem;
}

const char* StreamMismatch(int64_t from, int64_t to) {
  return WithBytes("its stream", from, to, "does not match the manifest's checksum");
}

const ManifestView* LoadedManifest() { return check.loaded ? &check.view : nullptr; }

const ListedManifest* FoundManifest() { return check.found ? &check.shown : nullptr; }

uint8_t* DirectoryMarks() { return check.marks; }

int RecordMode() {
  if (!check.loaded || !(check.entry.flags & ManifestModeGiven)) return -1;
  return check.entry.mode;
}

void ForgetManifest() {
  check.loaded = false;
  check.found = false;
  check.shown = ListedManifest{};
  check.phase = Phase::Idle;
}

void LoadManifest() {
  ForgetManifest();
  const PayloadTrailer& t = installer.trailer;
  if (t.payloadStart < ManifestFooterSize || t.payloadStart > installer.payloadEnd) return;
  uint8_t footerBytes[ManifestFooterSize];
  if (!PlatformSeek(installer.archiveFile, t.payloadStart - ManifestFooterSize))
    ReportCorrupt("payloadStart lies outside the file");
  ReadArchive(footerBytes, ManifestFooterSize);
  ManifestFooter footer;
  if (DecodeManifestFooter(footerBytes, footer) == FooterState::Absent) return;
  check.found = true;
  check.shown.version = footer.version;

  WalkPlace("manifest footer", t.payloadStart - ManifestFooterSize);
  int64_t start = ManifestBodyStart(footer, t.payloadStart);
  if (start < 0 || footer.bodySize > ManifestMaxBodySize) {
    Put(problem, sizeof problem, "manifest size %u does not fit in front of it", footer.bodySize);
    ReportCorrupt(problem);
  }
  check.shown.offset = start;
  check.shown.size = footer.bodySize + ManifestFooterSize;
  WalkPlace("manifest", start);
  // A run before in the same process (the headless runner) leaves its own.
  std::free(check.body);
  // Each directory takes 16 bytes of the body, so its marks fit in a 16th.
  size_t marks = footer.bodySize / ManifestDirectorySize + 1;
  check.body = static_cast<uint8_t*>(std::calloc(footer.bodySize + marks, 1));
  if (!check.body) StopWith("Not enough memory");
  check.marks = check.body + footer.bodySize;
  if (!PlatformSeek(installer.archiveFile, start))
    ReportCorrupt("the manifest lies outside the file");
  ReadArchive(check.body, footer.bodySize);
  ManifestError e =
      ParseManifest(check.body, footerBytes, footer, t, installer.payloadEnd, check.view);
  if (e == ManifestError::UnknownVersion) {
    Put(problem, sizeof problem, "%s %u", ManifestErrorText(e), footer.version);
    ReportCorrupt(problem);
  }
  if (e != ManifestError::None) ReportCorrupt(ManifestErrorText(e));

  WalkPlace("image", 0);
  Xxh64State image;
  Xxh64Begin(image);
  if (!PlatformSeek(installer.archiveFile, 0)) ReportCorrupt("the file ends early");
  HashFromFile(image, check.view.header.imageSize);
  if (HashDiffers(image, check.view.header.imageHash)) {
    Put(problem, sizeof problem,
        "bytes 0..%lld (the installer's program) do not match the manifest's checksum",
        static_cast<long long>(check.view.header.imageSize) - 1);
    ReportCorrupt(problem);
  }
  WalkPlace(nullptr, 0);
  check.shown.directories = check.view.header.directoryCount;
  check.shown.links = check.view.header.linkCount;
  check.loaded = true;
}

void BeginRecordCheck() {
  if (!check.loaded) return;
  // The walk went elsewhere than the chain the manifest describes.
  if (installer.recordIndex >= check.view.header.recordCount)
    ReportCorrupt("the manifest has no entry for it");
  check.entry = ManifestRecordAt(check.view, installer.recordIndex);
  Xxh64Begin(check.hash);
  check.headBytes = 0;
  check.phase = Phase::Head;
}

void NoteRecordBytes(const uint8_t* data, uint32_t count) {
  if (check.phase != Phase::Head) return;
  if (Verifying) Xxh64Add(check.hash, data, count);
  check.headBytes += count;
}

void CheckRecordHead() {
  if (!check.loaded) return;
  if (check.phase != Phase::Head) ReportCorrupt("the manifest has no entry for it");
  // Where the header was, from what was read since: no position query.
  int64_t offset = installer.nextPos - installer.header.size - check.headBytes;
  if (offset != check.entry.offset) {
    Put(problem, sizeof problem, "the manifest places it at offset %u", check.entry.offset);
    ReportCorrupt(problem);
  }
  // The record must end where the next one starts, by the manifest.
  int64_t end = ManifestRecordEnd(check.view, installer.recordIndex, installer.payloadEnd);
  if (installer.nextPos != end) ReportCorrupt(EndMismatch(installer.nextPos, end));
  RecordKind kind = KindOf(installer.header.kind);
  check.streamStart = HasStream(kind) ? offset + check.headBytes : end;
  check.end = end;
  if (!HasStream(kind)) {
    int64_t at = PlatformPosition(installer.archiveFile);
    HashFromFile(check.hash, end - at);
    if (!PlatformSeek(installer.archiveFile, at)) ReportCorrupt("the file ends early");
  }
  if (HashDiffers(check.hash, check.entry.headHash))
    ReportCorrupt(HeadMismatch(kind, offset, check.streamStart));
  check.phase = Phase::Idle;
  if (HasStream(kind)) {
    Xxh64Begin(check.hash);
    check.phase = Phase::Stream;
  }
}

void NoteStreamBytes(const uint8_t* data, uint32_t count) {
  if (Verifying && check.phase == Phase::Stream) Xxh64Add(check.hash, data, count);
}

void CheckStreamEnd() {
  if (check.phase != Phase::Stream) return;
  check.phase = Phase::Idle;
  if (HashDiffers(check.hash, check.entry.dataHash))
    ReportCorrupt(StreamMismatch(check.streamStart, check.end));
}

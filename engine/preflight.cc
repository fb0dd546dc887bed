#include "engine/preflight.h"

#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "format/manifest_format.h"
#include "format/safe_name.h"
#include "format/xxh64.h"
#include "platform/archive_file.h"

namespace {

// Exactly `count` bytes of the installer file at `at`.
void ReadAt(int64_t at, uint8_t* buffer, uint32_t count) {
  if (!PlatformSeek(installer.archiveFile, at) ||
      PlatformRead(installer.archiveFile, buffer, count) != count)
    ReportCorrupt("the file ends early");
}

void CheckName(const char* what, const uint8_t* name, int length) {
  if (LeavingNameText(name, length) != nullptr) ReportCorrupt(what);
}

// The directories and links of the manifest, which is in memory.
void CheckTreeNames(const ManifestView& v) {
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(v, i);
    CheckName("a directory's name leads out of the target directory", d.name, d.nameLength);
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    CheckName("a link's name leads out of the target directory", l.name, l.nameLength);
  }
}

// Record `index` against its entry.
void CheckRecord(const ManifestView& v, uint32_t index) {
  ManifestRecord entry = ManifestRecordAt(v, index);
  int64_t start = entry.offset;
  int64_t end = ManifestRecordEnd(v, index, installer.payloadEnd);
  // The most a head in front of a stream holds, in one read; the manifest
  // keeps every record at least a header long.
  uint8_t head[RecordHeaderSize + FileBodyFixedSize + 255];
  int64_t have = end - start < static_cast<int64_t>(sizeof head) ? end - start : sizeof head;
  ReadAt(start, head, static_cast<uint32_t>(have));
  RecordHeader header = DecodeHeader(head);
  RecordKind kind = KindOf(header.kind);
  if (!MagicIsSound(header)) ReportCorrupt("bad magic (expected \"ZDK\")");
  if (header.size < 0) ReportCorrupt("negative size");
  uint8_t nameLength = 0;
  if (IsFileKind(kind)) {
    if (have < RecordHeaderSize + FileBodyFixedSize)
      ReportCorrupt(EndMismatch(NextRecordPos(start, header, 0), end));
    nameLength = head[RecordHeaderSize + FileBodyFixedSize - 1];
  }
  int64_t next = NextRecordPos(start, header, nameLength);
  if (next != end) ReportCorrupt(EndMismatch(next, end));

  // The head ends inside what was read, but for a kind without a stream,
  // whose whole body is its head.
  int64_t streamStart = start + RecordHeadLength(header, nameLength);
  int64_t inHead = streamStart - start < have ? streamStart - start : have;
  Xxh64State hash;
  Xxh64Begin(hash);
  Xxh64Add(hash, head, static_cast<size_t>(inHead));
  if (!PlatformSeek(installer.archiveFile, start + inHead)) ReportCorrupt("the file ends early");
  HashFromFile(hash, streamStart - start - inHead);
  if (HashDiffers(hash, entry.headHash)) ReportCorrupt(HeadMismatch(kind, start, streamStart));
  if (IsFileKind(kind))
    CheckName("a file's name leads out of the target directory",
              head + RecordHeaderSize + FileBodyFixedSize, nameLength);

  Xxh64Begin(hash);
  if (!PlatformSeek(installer.archiveFile, streamStart)) ReportCorrupt("the file ends early");
  HashFromFile(hash, end - streamStart);
  if (HashDiffers(hash, entry.dataHash)) ReportCorrupt(StreamMismatch(streamStart, end));
}

}  // namespace

void PreflightCheck() {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || OnlyReading()) return;
  CheckTreeNames(*v);
  for (uint32_t i = 0; i < v->header.recordCount; ++i) CheckRecord(*v, i);
}

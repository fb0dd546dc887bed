#include "tools/payload_check.h"

#include "format/installer_reader.h"
#include "screen/text_screen.h"
#include "tools/group_decode.h"
#include "tools/licence_text.h"
#include "tools/listing.h"
#include "tools/stream_decode.h"
#include "tools/stub_machine.h"

namespace {

// How far below the target directory `target` leads from the directory of
// `name`; true when it leaves.
bool LeavesTarget(const std::string& name, const std::string& target) {
  int depth = 0;
  size_t slash = name.find_last_of('/');
  std::string path = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(start, end - start);
    if (step == "..") {
      if (--depth < 0) return true;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

// Links whose target is absolute or leads out of the target directory.
void WarnAboutTreeItems(const ManifestInfo& info, std::vector<PayloadNote>& warnings) {
  for (const TreeItem& item : info.items) {
    if (!item.isLink) continue;
    PayloadNote note;
    note.where = "link " + QuoteCp437(item.name, false);
    note.place = ProblemPlace::Link;
    note.name = item.name;
    if (item.target[0] == '/')
      note.text = "its target " + QuoteCp437(item.target, false) +
                  " is absolute: it leads outside the installed tree";
    else if (LeavesTarget(item.name, item.target))
      note.text =
          "its target " + QuoteCp437(item.target, false) + " leads out of the target directory";
    if (!note.text.empty()) warnings.push_back(std::move(note));
  }
}

std::string Text(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The manifest's directories, then its links, each in chain order.
void AddTreeItems(const ManifestView& v, ManifestInfo& info) {
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(v, i);
    TreeItem item;
    item.point = d.point;
    item.name = Text(d.name, d.nameLength);
    item.mode = d.mode;
    item.stamp = {d.time, d.date};
    info.items.push_back(item);
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    TreeItem item;
    item.isLink = true;
    item.point = l.point;
    item.name = Text(l.name, l.nameLength);
    item.target = Text(l.target, l.targetLength);
    item.stamp = {l.time, l.date};
    info.items.push_back(item);
  }
}

class Walker {
 public:
  Walker(InstallerBytes& bytes, bool decodeFiles, PayloadReport& r)
      : bytes_(bytes), source_(SourceOf(bytes)), decodeFiles_(decodeFiles), r_(r) {
    r_.fileSize = bytes.Size();
  }

  void Run() {
    Problem p;
    bool sound = ReadTrailer(source_, r_.fileSize, layout_, p);
    r_.trailerOffset = layout_.trailerOffset;
    r_.trailer = layout_.trailer;
    if (!sound || !JudgeTrailer(layout_, p)) return Fail(p);
    r_.runCount = layout_.runCount;
    if (!ReadManifestOf(p)) return Fail(p);
    layout_.widePositions = r_.manifest.present && r_.manifest.version != ManifestVersion1;
    const ManifestView* manifest = r_.manifest.present ? &manifest_ : nullptr;
    int64_t pos = layout_.trailer.payloadStart;
    MarkWatch marks;
    ManifestItemCursor items;
    for (uint32_t i = 0; i < r_.runCount; ++i) {
      RecordInfo rec;
      if (!ReadRecord(i, pos, rec, p)) return Fail(p);
      if (ConfirmsBeforeAnyMark(marks, rec.kind)) Warn(rec, ConfirmBeforeMarkWarning);
      // The directories and links made at this point, judged where the
      // installer judges them: behind the record of that index.
      if (manifest && !JudgeManifestItemsAt(*manifest, i, items, p)) return Fail(p);
      pos = head_.next;
      r_.records.push_back(std::move(rec));
    }
    if (manifest) WarnAboutTreeItems(r_.manifest, r_.warnings);
    if (!JudgeChainEnd(layout_, pos, p)) return Fail(p);
    if (manifest && !JudgeManifestItemsAt(*manifest, r_.runCount, items, p)) return Fail(p);
    r_.sound = true;
  }

 private:
  bool ReadManifestOf(Problem& p) {
    FoundManifest found;
    ManifestInfo& info = r_.manifest;
    bool located = FindManifest(source_, layout_, found, p);
    info.present = found.present;
    info.version = found.footer.version;
    if (!located) return false;
    if (!found.present) return true;
    // At most 64 MiB, as the installer loads it.
    manifestBody_.resize(found.footer.bodySize);
    bool sound = ReadManifest(source_, layout_, found, manifestBody_.data(), manifest_, p) &&
                 CheckManifestImage(source_, manifest_, ReadPiece(), ReadPieceSize, p);
    ListedManifest listed = ListedManifestOf(found, sound ? &manifest_ : nullptr);
    info.offset = listed.offset;
    info.size = listed.size;
    if (!sound) return false;
    AddTreeItems(manifest_, info);
    for (uint32_t i = 0; i < ManifestGroupCount(manifest_); ++i)
      r_.groups.push_back(ManifestGroupAt(manifest_, i));
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i < manifest_.header.textCount; ++i)
      if (!DecodeManifestText(manifest_, i, text, p)) return false;
    info.directories = static_cast<int>(listed.directories);
    info.links = static_cast<int>(listed.links);
    info.licences = listed.licences;
    info.bars = listed.bars;
    info.logName.assign(reinterpret_cast<const char*>(listed.logName),
                        static_cast<size_t>(listed.logNameLength));
    return true;
  }

  bool ReadRecord(uint32_t index, int64_t pos, RecordInfo& rec, Problem& p) {
    RecordHead& head = head_;
    if (!ReadRecordHead(source_, layout_, index, pos, head, p)) return false;
    rec.index = static_cast<int>(index);
    rec.offset = pos;
    rec.header = head.header;
    rec.kind = head.kind;
    if (IsFileKind(rec.kind)) {
      rec.stamp = {head.time, head.date};
      rec.text = Text(head.Name(), head.nameLength);
    }
    bool decodeNow = rec.kind == RecordKind::ScreenImage || (IsFileKind(rec.kind) && decodeFiles_);
    if (r_.manifest.present) {
      Xxh64State hash;
      Xxh64Begin(hash);
      if (!CompareWithEntry(manifest_, layout_, head, p) ||
          !ApplyGroupEntry(source_, manifest_, head, p) ||
          !HashRecordHead(source_, head, hash, ReadPiece(), ReadPieceSize, p) ||
          !CompareHeadHash(manifest_, head, Xxh64Digest(hash), p))
        return false;
      ManifestRecord m = ManifestRecordAt(manifest_, index);
      rec.entry = m;
      if (IsFileKind(rec.kind)) {
        rec.hasMode = (m.flags & ManifestModeGiven) != 0;
        rec.mode = m.mode;
      }
      rec.hasStreamHash = true;
      rec.streamHash = m.dataHash;
      // A stream that is decoded here is checked as it is read.
      if (!decodeNow) {
        Xxh64Begin(hash);
        if (!HashRange(source_, head.headEnd, head.next, hash, ReadPiece(), ReadPieceSize, p) ||
            !CompareStreamHash(manifest_, head, Xxh64Digest(hash), p))
          return false;
      }
    }
    int64_t size = head.header.size;
    switch (rec.kind) {
      case RecordKind::ShowText:
      case RecordKind::SearchDir:
      case RecordKind::ConfirmDir:
      case RecordKind::AskDir:
      case RecordKind::ProbeFile:
      case RecordKind::RunProgram: {
        RecordFields fields;
        if (!ReadRecordFields(source_, layout_, head, BodyRule::WithinSize, fields, p))
          return false;
        rec.x = fields.x;
        rec.y = fields.y;
        rec.attr = fields.attr;
        rec.text = Text(fields.text, fields.textLength);
        if (IsTextKind(rec.kind) && (rec.x >= ScreenColumns || rec.y >= ScreenRows))
          Warn(rec, "text field " + std::to_string(rec.x) + "," + std::to_string(rec.y) +
                        " lies outside the 80 x 25 screen");
        break;
      }
      case RecordKind::WaitKey:
      case RecordKind::ResumeMark:
        if (size != 0)
          Warn(rec,
               "size " + std::to_string(size) + " where the body is empty; the bytes are skipped");
        break;
      case RecordKind::ScreenImage:
        rec.dataOffset = head.headEnd;
        rec.dataSize = size;
        if (!Decode(rec, p) || !JudgeScreenImage(head, rec.decodedSize, p)) return false;
        break;
      case RecordKind::FileAlways:
      case RecordKind::FileIfMissing:
        rec.dataOffset = head.headEnd;
        rec.dataSize = size;
        if (decodeNow && !Decode(rec, p)) return false;
        // Not a file in the target directory: extract refuses it, and the
        // installer either fails on it or writes outside that directory.
        if (!JudgeFileName(head, p)) return false;
        if (!DosStampIsPossible(rec.stamp))
          Warn(rec, "time stamp " + FormatDosStamp(rec.stamp) +
                        " is impossible; the installed file keeps its time of writing");
        break;
    }
    return true;
  }

  // The stream decoded, and with a manifest checked against its checksum
  // and what it decodes to against the entry's, in the same pass.
  bool Decode(RecordInfo& rec, Problem& p) {
    Xxh64State hash, decoded;
    Xxh64Begin(hash);
    Xxh64Begin(decoded);
    if (rec.entry.group != ManifestNoGroup) {
      // A zstd group's file, from its group.
      if (!groups_.DecodeFile(bytes_, manifest_, layout_.trailerOffset,
                              static_cast<uint32_t>(rec.index), nullptr, nullptr, &decoded,
                              rec.decodedSize, p)) {
        decoderMissing_ = groups_.NoMemory();
        return false;
      }
      AtRecord(p, head_);
      return CompareDecoded(rec.entry, rec.decodedSize, Xxh64Digest(decoded), p);
    }
    StreamHashes hashes;
    if (rec.hasStreamHash) hashes = {&hash, &decoded};
    DecodeOutcome outcome = DecodeStream(bytes_, rec.dataOffset, rec.dataSize, nullptr, nullptr,
                                         hashes, rec.decodedSize);
    if (outcome != DecodeOutcome::Done) {
      p = Problem{};
      p.place = ProblemPlace::Record;
      p.offset = rec.offset;
      p.index = static_cast<uint32_t>(rec.index);
      p.kind = ProblemKind::ReadFailed;
      p.reason = bytes_.Error().c_str();
      decoderMissing_ = outcome == DecodeOutcome::NoMemory;
    }
    switch (outcome) {
      case DecodeOutcome::NoMemory:
      case DecodeOutcome::ReadFailed:
        return false;
      case DecodeOutcome::Done:
        break;
    }
    if (!rec.hasStreamHash) return true;
    if (!CompareStreamHash(manifest_, head_, Xxh64Digest(hash), p)) return false;
    AtRecord(p, head_);
    return CompareDecoded(rec.entry, rec.decodedSize, Xxh64Digest(decoded), p);
  }

  void Warn(const RecordInfo& rec, const std::string& text) {
    PayloadNote note;
    note.where = "record " + std::to_string(rec.index) + " at offset " + std::to_string(rec.offset);
    note.text = text;
    note.place = ProblemPlace::Record;
    note.offset = rec.offset;
    note.index = static_cast<uint32_t>(rec.index);
    r_.warnings.push_back(std::move(note));
  }

  void Fail(const Problem& p) {
    r_.sound = false;
    r_.problem = NoteOf(p);
    // Not the installer's problem, the tool's.
    if (decoderMissing_) r_.problem.text = "not enough memory for the decoder";
  }

  InstallerBytes& bytes_;
  ByteSource source_;
  bool decodeFiles_;
  PayloadReport& r_;
  PayloadLayout layout_;
  RecordHead head_;
  std::vector<uint8_t> manifestBody_;
  ManifestView manifest_;
  ToolGroupDecoder groups_;
  bool decoderMissing_ = false;
};

}  // namespace

PayloadReport CheckPayload(InstallerBytes& bytes, bool decodeFiles) {
  PayloadReport report;
  Walker(bytes, decodeFiles, report).Run();
  // The stub's machine, read after the walk: a file cut while it is read
  // stays the problem of the place the walk reached.
  uint8_t elf[ElfHeaderPrefix];
  std::string why;
  if (bytes.Size() >= static_cast<int64_t>(sizeof elf) && bytes.ReadAt(0, elf, sizeof elf))
    report.machine = StubMachineOf(elf, sizeof elf, why);
  return report;
}

PayloadReport CheckPayload(const uint8_t* data, size_t size, bool decodeFiles) {
  MemoryBytes bytes(data, size);
  return CheckPayload(bytes, decodeFiles);
}

bool ReadToolManifest(InstallerBytes& bytes, ToolManifest& manifest, Problem& problem) {
  ByteSource source = SourceOf(bytes);
  FoundManifest found;
  if (!ReadTrailer(source, bytes.Size(), manifest.layout, problem) ||
      !FindManifest(source, manifest.layout, found, problem))
    return false;
  if (!found.present) return true;
  manifest.body.resize(found.footer.bodySize);
  return ReadManifest(source, manifest.layout, found, manifest.body.data(), manifest.view, problem);
}

bool CarriesPayload(InstallerBytes& bytes) {
  if (bytes.Size() < PayloadTrailerSize) return false;
  int64_t end = bytes.Size() - PayloadTrailerSize;
  uint8_t trailer[PayloadTrailerSize];
  if (!bytes.ReadAt(end, trailer, sizeof trailer)) return false;
  PayloadTrailer t = DecodeTrailer(trailer);
  uint8_t header[RecordHeaderSize];
  if (t.payloadStart >= 0 && t.payloadStart + RecordHeaderSize <= end) {
    if (!bytes.ReadAt(t.payloadStart, header, sizeof header)) return false;
    if (MagicIsSound(DecodeHeader(header))) return true;
  }
  // Ten zero bytes at the end pass the check value, and many files have them.
  return TrailerIsSound(t) && t.recordCount != 0 && t.payloadStart > 0;
}

bool CarriesPayload(const uint8_t* data, size_t size) {
  MemoryBytes bytes(data, size);
  return CarriesPayload(bytes);
}

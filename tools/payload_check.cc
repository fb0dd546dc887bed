#include "tools/payload_check.h"

#include <cstdio>

#include "screen/text_screen.h"
#include "tools/manifest_check.h"
#include "tools/safe_name.h"
#include "tools/stream_decode.h"
#include "tools/stub_machine.h"

std::string FormatNote(const std::string& file, const PayloadNote& note) {
  std::string out = file + ": ";
  if (!note.where.empty()) out += note.where + ": ";
  return out + note.text;
}

namespace {

std::string Hex(uint32_t v) {
  char out[16];
  std::snprintf(out, sizeof out, "0x%08X", v);
  return out;
}

std::string Printable(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
      out += static_cast<char>(p[i]);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", p[i]);
      out += esc;
    }
  }
  return out;
}

class Walker {
 public:
  Walker(InstallerBytes& bytes, bool decodeFiles, PayloadReport& r)
      : bytes_(bytes), decodeFiles_(decodeFiles), r_(r) {
    r_.fileSize = bytes.Size();
  }

  void Run() {
    if (r_.fileSize < PayloadTrailerSize) {
      Fail("", "file too small for a trailer (" + std::to_string(r_.fileSize) + " bytes, needs " +
                   std::to_string(PayloadTrailerSize) + ")");
      return;
    }
    end_ = r_.trailerOffset = r_.fileSize - PayloadTrailerSize;
    std::string where = "trailer at offset " + std::to_string(end_);
    uint8_t trailer[PayloadTrailerSize];
    if (!Read(where, end_, trailer, sizeof trailer)) return;
    r_.trailer = DecodeTrailer(trailer);
    const PayloadTrailer& t = r_.trailer;
    if (!TrailerIsSound(t)) {
      Fail(where, "check value " + Hex(static_cast<uint32_t>(t.checkValue)) +
                      " is not payloadStart + recordCount (" +
                      Hex(static_cast<uint32_t>(TrailerCheckValue(t.payloadStart, t.recordCount))) +
                      ")");
      return;
    }
    if (t.recordCount == 0) {
      Fail(where, "record count 0 (the installer would run 65536 records)");
      return;
    }
    // The installer compares 16-bit record numbers, so a negative count
    // means 32768 and more.
    r_.runCount = static_cast<uint16_t>(t.recordCount);
    if (t.payloadStart < 0 || t.payloadStart > end_) {
      Fail(where, "payloadStart " + std::to_string(t.payloadStart) +
                      " lies outside the file before the trailer (0.." + std::to_string(end_) +
                      ")");
      return;
    }
    if (!ReadManifest(bytes_, r_, manifestBody_, manifest_, r_.manifest, problem_)) {
      Fail(problem_.where, problem_.text);
      return;
    }
    int64_t pos = t.payloadStart;
    bool markSeen = false;
    for (uint32_t i = 0; i < r_.runCount; ++i) {
      RecordInfo rec;
      rec.index = static_cast<int>(i);
      rec.offset = pos;
      where_ = "record " + std::to_string(i) + " at offset " + std::to_string(pos);
      if (!CheckRecord(rec) || !TreeNamesAt(i)) return;
      if (rec.kind == RecordKind::ResumeMark) markSeen = true;
      if (rec.kind == RecordKind::ConfirmDir && !markSeen)
        Warn(
            "ConfirmDir before any ResumeMark: Space there restarts the chain at its first record");
      pos = next_;
      r_.records.push_back(std::move(rec));
    }
    if (r_.manifest.present) WarnAboutTreeItems(r_.manifest, r_.warnings);
    if (pos != end_) {
      Fail("end of chain at offset " + std::to_string(pos),
           "the chain of " + std::to_string(r_.runCount) + " records ends " +
               std::to_string(end_ - pos) + " bytes before the trailer");
      return;
    }
    if (!TreeNamesAt(r_.runCount)) return;
    r_.sound = true;
  }

 private:
  // The manifest's directories and links made at `point`, judged where
  // the installer judges them: behind the record of that index.
  bool TreeNamesAt(uint32_t point) {
    if (!r_.manifest.present || TreeNamesAreSound(r_.manifest, point, problem_)) return true;
    return Fail(problem_.where, problem_.text);
  }

  bool CheckRecord(RecordInfo& rec) {
    int64_t pos = rec.offset;
    if (pos == end_)
      return Fail(where_, "the chain reaches the trailer after " + std::to_string(rec.index) +
                              " of " + std::to_string(r_.runCount) + " records");
    if (pos + RecordHeaderSize > end_) return Fail(where_, "header runs into the trailer");
    RecordHeader& h = rec.header;
    uint8_t header[RecordHeaderSize];
    if (!Read(where_, pos, header, sizeof header)) return false;
    h = DecodeHeader(header);
    rec.kind = KindOf(h.kind);
    if (!MagicIsSound(h))
      return Fail(where_, "bad magic \"" + Printable(h.magic, 3) + "\" (expected \"ZDK\")");
    if (h.size < 0) return Fail(where_, "negative size " + std::to_string(h.size));
    int64_t body = pos + RecordHeaderSize;
    uint8_t nameLength = 0;
    if (IsFileKind(rec.kind)) {
      if (body + FileBodyFixedSize > end_)
        return Fail(where_, "file record body runs into the trailer");
      uint8_t fixed[FileBodyFixedSize];
      if (!Read(where_, body, fixed, sizeof fixed)) return false;
      rec.stamp.time = ReadLe16(fixed);
      rec.stamp.date = ReadLe16(fixed + 2);
      nameLength = fixed[4];
      if (body + FileBodyFixedSize + nameLength > end_)
        return Fail(where_, "file name runs into the trailer");
      if (!ReadText(body + FileBodyFixedSize, nameLength, rec.text)) return false;
    }
    next_ = NextRecordPos(pos, h, nameLength);
    bool decodeNow = rec.kind == RecordKind::ScreenImage || (IsFileKind(rec.kind) && decodeFiles_);
    if (r_.manifest.present) {
      std::string differs = CompareWithManifest(bytes_, manifest_, rec, next_, end_);
      if (!differs.empty()) return Fail(where_, differs);
      ManifestRecord m = ManifestRecordAt(manifest_, static_cast<uint32_t>(rec.index));
      if (IsFileKind(rec.kind)) {
        rec.hasMode = (m.flags & ManifestModeGiven) != 0;
        rec.mode = m.mode;
      }
      rec.hasStreamHash = true;
      rec.streamHash = m.dataHash;
      // A stream that is decoded here is checked as it is read.
      if (!decodeNow) {
        Xxh64State hash;
        Xxh64Begin(hash);
        if (!HashBytes(bytes_, StreamStart(rec), next_, hash)) return Fail(where_, bytes_.Error());
        if (!CheckStreamHash(rec, Xxh64Digest(hash))) return false;
      }
    }
    if (next_ > end_)
      return Fail(where_, "size " + std::to_string(h.size) +
                              " reaches past the end of the payload (to offset " +
                              std::to_string(next_) + ", the trailer is at " +
                              std::to_string(end_) + ")");
    int64_t size = h.size;
    switch (rec.kind) {
      case RecordKind::ShowText:
      case RecordKind::SearchDir:
      case RecordKind::ConfirmDir:
      case RecordKind::AskDir: {
        if (size < TextBodyFixedSize) return TooSmall(rec, TextBodyFixedSize);
        uint8_t fixed[TextBodyFixedSize];
        if (!Read(where_, body, fixed, sizeof fixed)) return false;
        rec.x = fixed[0];
        rec.y = fixed[1];
        rec.attr = fixed[2];
        if (rec.x >= ScreenColumns || rec.y >= ScreenRows)
          Warn("text field " + std::to_string(rec.x) + "," + std::to_string(rec.y) +
               " lies outside the 80 x 25 screen");
        if (rec.kind == RecordKind::AskDir) break;
        if (!ShortText(rec, body + TextBodyFixedSize, size - TextBodyFixedSize, TextBodyFixedSize))
          return false;
        break;
      }
      case RecordKind::ProbeFile:
      case RecordKind::RunProgram:
        if (!ShortText(rec, body, size, 0)) return false;
        break;
      case RecordKind::WaitKey:
      case RecordKind::ResumeMark:
        if (size != 0)
          Warn("size " + std::to_string(size) + " where the body is empty; the bytes are skipped");
        break;
      case RecordKind::ScreenImage:
        rec.dataOffset = body;
        rec.dataSize = size;
        if (!Decode(rec)) return false;
        if (rec.decodedSize != ScreenImageSize)
          return Fail(where_, "screen image decodes to " + std::to_string(rec.decodedSize) +
                                  " bytes, not " + std::to_string(ScreenImageSize));
        break;
      case RecordKind::FileAlways:
      case RecordKind::FileIfMissing: {
        rec.dataOffset = body + FileBodyFixedSize + nameLength;
        rec.dataSize = size;
        if (decodeNow && !Decode(rec)) return false;
        // Not a file in the target directory: extract refuses it, and the
        // installer either fails on it or writes outside that directory.
        std::string why = UnsafeNameReason(rec.text);
        if (!why.empty())
          return Fail(where_, "file name \"" +
                                  Printable(reinterpret_cast<const uint8_t*>(rec.text.data()),
                                            rec.text.size()) +
                                  "\": " + why);
        if (!DosStampIsPossible(rec.stamp))
          Warn("time stamp " + FormatDosStamp(rec.stamp) +
               " is impossible; the installed file keeps its time of writing");
        break;
      }
    }
    return true;
  }

  // A length byte and that many characters, inside `room` bytes of body.
  bool ShortText(RecordInfo& rec, int64_t at, int64_t room, int64_t before) {
    if (room < 1) return TooSmall(rec, before + 1);
    uint8_t n = 0;
    if (!Read(where_, at, &n, 1)) return false;
    if (room < 1 + n) return TooSmall(rec, before + 1 + n);
    return ReadText(at + 1, n, rec.text);
  }

  bool ReadText(int64_t at, uint8_t length, std::string& text) {
    uint8_t chars[255];
    if (!Read(where_, at, chars, length)) return false;
    text.assign(reinterpret_cast<const char*>(chars), length);
    return true;
  }

  bool TooSmall(const RecordInfo& rec, int64_t needed) {
    return Fail(where_, "size " + std::to_string(rec.header.size) + " is too small for the " +
                            RecordKindName(rec.kind) + " body (needs " + std::to_string(needed) +
                            ")");
  }

  // The stream decoded, and with a manifest checked against its checksum
  // in the same pass.
  bool Decode(RecordInfo& rec) {
    Xxh64State hash;
    Xxh64Begin(hash);
    switch (DecodeStream(bytes_, rec.dataOffset, rec.dataSize, nullptr, nullptr,
                         rec.hasStreamHash ? &hash : nullptr, rec.decodedSize)) {
      case DecodeOutcome::NoMemory:
        return Fail(where_, "not enough memory for the decoder");
      case DecodeOutcome::ReadFailed:
        return Fail(where_, bytes_.Error());
      case DecodeOutcome::Done:
        break;
    }
    return !rec.hasStreamHash || CheckStreamHash(rec, Xxh64Digest(hash));
  }

  bool CheckStreamHash(const RecordInfo& rec, uint64_t hash) {
    std::string differs = CompareStreamWithManifest(manifest_, rec, next_, hash);
    return differs.empty() || Fail(where_, differs);
  }

  bool Read(const std::string& where, int64_t at, uint8_t* out, size_t count) {
    return bytes_.ReadAt(at, out, count) || Fail(where, bytes_.Error());
  }

  void Warn(const std::string& text) { r_.warnings.push_back({where_, text}); }

  bool Fail(const std::string& where, const std::string& text) {
    r_.sound = false;
    r_.problem = {where, text};
    return false;
  }

  InstallerBytes& bytes_;
  bool decodeFiles_;
  PayloadReport& r_;
  int64_t end_ = 0;
  int64_t next_ = 0;
  std::string where_;
  std::vector<uint8_t> manifestBody_;
  ManifestView manifest_;
  PayloadNote problem_;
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

/*
 * Reads the payload of an installer from the end of the file: the trailer tells where the chain of
 * records starts, and each record's head tells where the next one begins. A caller runs
 * ReadTrailer, JudgeTrailer, then ReadRecordHead once for each record with the last head.next as
 * position, and JudgeChainEnd at the end. FindManifest and ReadManifest fetch the optional
 * manifest in front of the payload, and the Compare functions hold the chain against it. Bytes
 * come through a ByteSource, and a function that can fail returns false and describes the failure
 * in a Problem.
 */
#include "format/installer_reader.h"

#include <cstdint>
#include <cstring>

#include "format/safe_name.h"

namespace {

// Returns false so that a check can read `condition || Fail(...)`. It sets the kind alone: place,
// offset and the values a and b must be in the Problem before.
bool Fail(Problem& p, ProblemKind kind) {
  p.kind = kind;
  return false;
}

// Reads for a problem at `place`, which a failed read names.
bool Read(const ByteSource& source, int64_t pos, uint8_t* out, uint32_t count, Problem& p) {
  // An empty read succeeds without asking the source, so names and texts of length 0 need no case
  // of their own.
  if (count == 0 || source.readAt(source.context, pos, out, count)) return true;
  p.reason = source.whyFailed(source.context);
  return Fail(p, ProblemKind::ReadFailed);
}

// How many records the installer runs: a count of 0 is 65536, since the
// count is compared after each record.
int64_t RecordsRun(const PayloadLayout& layout) {
  return layout.runCount == 0 ? 65536 : layout.runCount;
}

// The first entry of a table (sorted by point) at `point` or later, from
// where the last lookup ended.
template <typename PointAt>
uint32_t FirstAt(uint32_t count, uint32_t point, uint32_t& hint, PointAt at) {
  // The hint is only a guess, cut to the table's size. If the entry before it lies below `point`,
  // the answer is at the hint or later and a short walk finds it; otherwise the whole table is
  // searched by halves. With points 0, 0, 2, 5 a lookup of 5 from hint 2 walks to 3, and a lookup
  // of 0 after that searches and gives 0. A wrong hint so costs time but does not change the
  // result.
  uint32_t i = hint < count ? hint : count;
  if (i == 0 || at(i - 1) < point) {
    while (i < count && at(i) < point) ++i;
    hint = i;
    return i;
  }
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (at(mid) < point)
      low = mid + 1;
    else
      high = mid;
  }
  hint = low;
  return low;
}

// The item borrows the name of the directory and copies no text, so it is good only while the
// bytes behind the name are.
ListedTreeItem ItemOf(const ManifestDirectory& d) {
  ListedTreeItem item;
  item.name = d.name;
  item.nameLength = d.nameLength;
  item.mode = d.mode;
  item.time = d.time;
  item.date = d.date;
  return item;
}

ListedTreeItem ItemOf(const ManifestLink& l) {
  ListedTreeItem item;
  item.isLink = true;
  item.name = l.name;
  item.nameLength = l.nameLength;
  item.target = l.target;
  item.targetLength = l.targetLength;
  item.time = l.time;
  item.date = l.date;
  return item;
}

}  // namespace

// Clears the whole Problem, so values such as a and b must be set after this call, not before.
void AtRecord(Problem& p, const RecordHead& head) {
  p = Problem{};
  p.place = ProblemPlace::Record;
  p.offset = head.offset;
  p.index = head.index;
  p.header = head.header;
}

bool ReadTrailer(const ByteSource& source, int64_t fileSize, PayloadLayout& layout, Problem& p) {
  // Clears widePositions as well, so a caller that wants it set does so after this call.
  layout = PayloadLayout{};
  layout.fileSize = fileSize;
  p = Problem{};
  if (fileSize < PayloadTrailerSize) {
    p.a = fileSize;
    return Fail(p, ProblemKind::FileTooSmall);
  }
  layout.trailerOffset = fileSize - PayloadTrailerSize;
  p.place = ProblemPlace::Trailer;
  p.offset = layout.trailerOffset;
  uint8_t raw[PayloadTrailerSize];
  if (!Read(source, layout.trailerOffset, raw, sizeof raw, p)) return false;
  layout.trailer = DecodeTrailer(raw);
  // Keeps the low 16 bits: a count of 65536 becomes 0, which RecordsRun turns back into 65536,
  // while 65537 becomes 1.
  layout.runCount = static_cast<uint16_t>(layout.trailer.recordCount);
  const PayloadTrailer& t = layout.trailer;
  if (!TrailerIsSound(t)) {
    // Through uint32_t, so that a value with its top bit set is not reported as a negative number.
    // The layout stays filled on this failure.
    p.a = static_cast<uint32_t>(t.checkValue);
    p.b = static_cast<uint32_t>(TrailerCheckValue(t.payloadStart, t.recordCount));
    return Fail(p, ProblemKind::CheckValue);
  }
  return true;
}

bool JudgeTrailer(const PayloadLayout& layout, Problem& p) {
  p = Problem{};
  p.place = ProblemPlace::Trailer;
  p.offset = layout.trailerOffset;
  if (layout.trailer.recordCount == 0) return Fail(p, ProblemKind::RecordCountZero);
  int64_t start = layout.trailer.payloadStart;
  // A start right at the trailer passes here; ReadRecordHead then reports a chain that reaches the
  // trailer before its first record.
  if (start < 0 || start > layout.trailerOffset) {
    p.a = start;
    p.b = layout.trailerOffset;
    return Fail(p, ProblemKind::PayloadStartOutside);
  }
  return true;
}

bool ReadRecordHead(const ByteSource& source, const PayloadLayout& layout, uint32_t index,
                    int64_t pos, RecordHead& head, Problem& p) {
  // Cleared first, so a failed read does not show the previous record's header or name. kind, next
  // and headEnd are not cleared: they belong to this record only once the code below has set them.
  head.index = index;
  head.offset = pos;
  head.header = RecordHeader{};
  head.nameLength = 0;
  head.time = head.date = 0;
  head.read = 0;
  AtRecord(p, head);
  const int64_t end = layout.trailerOffset;
  // Only the first record's place comes from outside the chain.
  if (pos < 0 || pos > end) {
    p.a = pos;
    p.b = end;
    return Fail(p, ProblemKind::PayloadStartOutside);
  }
  // `index` is also the number of records already passed, so a and b say how many there were and
  // how many should run.
  if (pos == end) {
    p.a = index;
    p.b = RecordsRun(layout);
    return Fail(p, ProblemKind::ChainReachesTrailer);
  }
  if (pos + RecordHeaderSize > end) return Fail(p, ProblemKind::HeaderIntoTrailer);
  if (!Read(source, pos, head.bytes, RecordHeaderSize, p)) return false;
  head.read = RecordHeaderSize;
  head.header = p.header = DecodeHeader(head.bytes);
  head.kind = KindOf(head.header.kind);
  // Judged before size and body, since without the magic the other fields of the header mean
  // nothing.
  if (!MagicIsSound(head.header)) return Fail(p, ProblemKind::BadMagic);
  // A negative size puts the next record inside or before this one's
  // header: the chain would stall or run in circles.
  if (head.header.size < 0) return Fail(p, ProblemKind::NegativeSize);
  int64_t body = head.BodyStart();
  if (IsFileKind(head.kind)) {
    uint8_t* fixed = head.bytes + RecordHeaderSize;
    // Each part is held against the trailer before it is read. The name needs a second check,
    // because its length stands in the fixed part: time at 0, date at 2, length at 4.
    if (body + FileBodyFixedSize > end) return Fail(p, ProblemKind::FileBodyIntoTrailer);
    if (!Read(source, body, fixed, FileBodyFixedSize, p)) return false;
    head.time = ReadLe16(fixed);
    head.date = ReadLe16(fixed + 2);
    head.nameLength = fixed[4];
    head.read += FileBodyFixedSize;
    if (body + FileBodyFixedSize + head.nameLength > end)
      return Fail(p, ProblemKind::FileNameIntoTrailer);
    // head.read is here the length of the header and the fixed part, so the name lands right
    // behind them and `bytes` mirrors the file from the record's start.
    if (!Read(source, body + FileBodyFixedSize, head.bytes + head.read, head.nameLength, p))
      return false;
    head.read += head.nameLength;
  }
  head.next = NextRecordPos(pos, head.header, head.nameLength);
  head.headEnd = pos + RecordHeadLength(head.header, head.nameLength);
  p.a = head.next;
  p.b = end;
  // Equal is allowed: the last record ends exactly where the trailer begins.
  if (head.next > end) return Fail(p, ProblemKind::SizePastPayload);
  // Positions in the file are signed 32-bit numbers, but where a manifest
  // holds them.
  if (head.next > INT32_MAX && !layout.widePositions) return Fail(p, ProblemKind::SizePastLimit);
  return true;
}

bool ReadRecordFields(const ByteSource& source, const PayloadLayout& layout, const RecordHead& head,
                      BodyRule rule, RecordFields& fields, Problem& p) {
  AtRecord(p, head);
  // Only the text length is cleared. x, y and attr keep what they held unless the record is of a
  // text kind, so a caller must look at the kind before using them.
  fields.textLength = 0;
  bool field = IsTextKind(head.kind);
  bool text = (field && head.kind != RecordKind::AskDir) || head.kind == RecordKind::ProbeFile ||
              head.kind == RecordKind::RunProgram;
  const int64_t size = head.header.size;
  int64_t at = head.BodyStart();
  // `count` more bytes of the body at `at`: the record, or up to the
  // trailer, must hold them.
  auto fits = [&](int64_t count) {
    // Puts the body length needed so far into p.a, for the report as well as the test. A text of 5
    // bytes in a text record needs TextBodyFixedSize + 1 + 5 in the end, reached in three calls as
    // `at` moves on.
    p.a = at + count - head.BodyStart();
    if (rule == BodyRule::WithinSize) return p.a <= size || Fail(p, ProblemKind::BodyTooSmall);
    return at + count <= layout.trailerOffset || Fail(p, ProblemKind::BodyIntoTrailer);
  };
  if (field) {
    uint8_t xya[TextBodyFixedSize];
    if (!fits(TextBodyFixedSize) || !Read(source, at, xya, TextBodyFixedSize, p)) return false;
    fields.x = xya[0];
    fields.y = xya[1];
    fields.attr = xya[2];
    at += TextBodyFixedSize;
  }
  if (head.kind == RecordKind::AskDir) {
    // The record's size says where its body ends (ReadRecordHead kept that
    // before the trailer): the default counts only when it lies within.
    if (size < AskDefaultOffset + 1) return true;
    uint8_t zeroAndLength[2];
    if (!Read(source, head.BodyStart() + AskDefaultOffset - 1, zeroAndLength, 2, p)) return false;
    uint8_t length = zeroAndLength[1];
    // A default that does not fit is no error, the record just has none: a length of 10 needs a
    // size of at least AskDefaultOffset + 11. The zero byte in front must be there as well.
    if (zeroAndLength[0] != 0 || AskDefaultOffset + 1 + length > size) return true;
    if (!Read(source, head.BodyStart() + AskDefaultOffset + 1, fields.text, length, p))
      return false;
    fields.textLength = length;
    return true;
  }
  if (!text) return true;
  // For ProbeFile and RunProgram `at` is still the start of the body, so their length byte comes
  // first; for text kinds it follows x, y and attr.
  uint8_t length = 0;
  if (!fits(1) || !Read(source, at, &length, 1, p)) return false;
  at += 1;
  if (!fits(length) || !Read(source, at, fields.text, length, p)) return false;
  fields.textLength = length;
  return true;
}

bool HashRange(const ByteSource& source, int64_t from, int64_t to, Xxh64State& hash,
               uint8_t* buffer, uint32_t size, Problem& p) {
  // Adds to a hash the caller has begun and will finish, so several ranges can go into one. An
  // empty range adds nothing; `size` must be above 0, or `at` would not move. For 10000 bytes and
  // a buffer of 4096 the reads are 4096, 4096 and 1808.
  for (int64_t at = from; at < to;) {
    // Compared in 64 bits before the cast, so a rest beyond 4 GB is not cut down to a small count.
    uint32_t n = to - at < static_cast<int64_t>(size) ? static_cast<uint32_t>(to - at) : size;
    if (!Read(source, at, buffer, n, p)) return false;
    Xxh64Add(hash, buffer, n);
    at += n;
  }
  return true;
}

bool FindManifest(const ByteSource& source, const PayloadLayout& layout, FoundManifest& found,
                  Problem& p) {
  found = FoundManifest{};
  p = Problem{};
  int64_t payloadStart = layout.trailer.payloadStart;
  // No room for a footer, or a start outside the file, means no manifest and not a failure. True
  // therefore says nothing about one being there: the caller must look at found.present.
  if (payloadStart < ManifestFooterSize || payloadStart > layout.trailerOffset) return true;
  p.place = ProblemPlace::ManifestFooter;
  p.offset = payloadStart - ManifestFooterSize;
  if (!Read(source, p.offset, found.footerBytes, ManifestFooterSize, p)) return false;
  // Any state but Absent counts as present; the footer is passed on to ParseManifest, which gives
  // the verdict.
  if (DecodeManifestFooter(found.footerBytes, found.footer) == FooterState::Absent) return true;
  found.present = true;
  found.bodyOffset = ManifestBodyStart(found.footer, payloadStart);
  // A negative offset means the footer claims a body longer than all that lies before it. The
  // limit holds before ReadManifest reads bodySize bytes into the caller's buffer, so that one
  // must run only after this function succeeded with a manifest present.
  if (found.bodyOffset < 0 || found.footer.bodySize > ManifestMaxBodySize) {
    p.a = found.footer.bodySize;
    return Fail(p, ProblemKind::ManifestTooLarge);
  }
  return true;
}

bool ReadManifest(const ByteSource& source, const PayloadLayout& layout, const FoundManifest& found,
                  uint8_t* body, ManifestView& view, Problem& p) {
  p = Problem{};
  p.place = ProblemPlace::Manifest;
  p.offset = found.bodyOffset;
  if (!Read(source, found.bodyOffset, body, found.footer.bodySize, p)) return false;
  p.manifestError = ParseManifest(body, found.footerBytes, found.footer, layout.trailer,
                                  layout.trailerOffset, view);
  // Set for every outcome of the parse, so that the report can name what the error is about.
  p.a = view.named;
  return p.manifestError == ManifestError::None || Fail(p, ProblemKind::ManifestDamaged);
}

bool CheckManifestImage(const ByteSource& source, const ManifestView& view, uint8_t* buffer,
                        uint32_t size, Problem& p) {
  p = Problem{};
  p.place = ProblemPlace::Image;
  Xxh64State image;
  Xxh64Begin(image);
  // The image is the file from byte 0 up to the size the manifest gives, read once in full through
  // the caller's buffer.
  if (!HashRange(source, 0, view.header.imageSize, image, buffer, size, p)) return false;
  p.a = view.header.imageSize;
  return Xxh64Digest(image) == view.header.imageHash || Fail(p, ProblemKind::ImageChecksum);
}

ListedManifest ListedManifestOf(const FoundManifest& found, const ManifestView* view) {
  ListedManifest m;
  m.version = found.footer.version;
  // Its place only once it is known to fit.
  if (found.bodyOffset >= 0 && found.footer.bodySize <= ManifestMaxBodySize) {
    m.offset = found.bodyOffset;
    m.size = static_cast<int64_t>(found.footer.bodySize) + ManifestFooterSize;
  }
  // `view` may be null when the manifest did not parse: the version, and the place if it fits, are
  // still listed, and the rest keeps its defaults.
  if (view) {
    m.directories = view->header.directoryCount;
    m.links = view->header.linkCount;
    m.licences = view->header.textCount;
    m.bars = view->header.barCount;
    ManifestInstall install = ManifestInstallOf(*view);
    m.logName = install.logName;
    m.logNameLength = install.logNameLength;
  }
  return m;
}

bool CompareWithEntry(const ManifestView& view, const PayloadLayout& layout, const RecordHead& head,
                      Problem& p) {
  AtRecord(p, head);
  // The walk went elsewhere than the chain the manifest describes.
  if (head.index >= view.header.recordCount) return Fail(p, ProblemKind::NoEntry);
  ManifestRecord entry = ManifestRecordAt(view, head.index);
  p.a = static_cast<int64_t>(entry.offset);
  if (head.offset != p.a) return Fail(p, ProblemKind::Misplaced);
  // The record must end where the next one starts, by the manifest.
  p.a = head.next;
  p.b = ManifestRecordEnd(view, head.index, layout.trailerOffset);
  if (head.next != p.b) return Fail(p, ProblemKind::EndDiffers);
  // The positions agree by now and would mean nothing in a report about decoded data. Only a file
  // record may have an entry that states a decoded size and hash.
  p.a = p.b = 0;
  return !(entry.flags & ManifestDecodedKnown) || IsFileKind(head.kind) ||
         Fail(p, ProblemKind::DecodedMisfit);
}

bool ApplyGroupEntry(const ByteSource& source, const ManifestView& view, RecordHead& head,
                     Problem& p) {
  AtRecord(p, head);
  // Looks the entry up without a check of the index, so CompareWithEntry must have passed for this
  // head.
  if (!(ManifestRecordAt(view, head.index).flags & ManifestCarrier)) return true;
  uint8_t length = 1;
  // A carrier is a ShowText record with an empty text and other data behind it. The length is
  // tested first, so that the read of the text's length byte stays inside the record.
  if (head.kind != RecordKind::ShowText || head.next - head.offset < CarrierHeadLength)
    return Fail(p, ProblemKind::CarrierMisfit);
  if (!Read(source, head.offset + CarrierHeadLength - 1, &length, 1, p)) return false;
  if (length != 0) return Fail(p, ProblemKind::CarrierMisfit);
  // Moves the border between head and data, which the hashes below rely on; this must run before
  // HashRecordHead and before the data is hashed.
  head.headEnd = head.offset + CarrierHeadLength;
  return true;
}

bool HashRecordHead(const ByteSource& source, const RecordHead& head, Xxh64State& hash,
                    uint8_t* buffer, uint32_t size, Problem& p) {
  AtRecord(p, head);
  // What ReadRecordHead left in memory is not read again: for a head of 100 bytes with 40 in
  // `bytes`, those 40 are hashed from there and 60 from the file. A head that ends earlier than
  // the bytes read takes only its own part of them.
  int64_t inBytes = head.headEnd - head.offset < head.read ? head.headEnd - head.offset : head.read;
  Xxh64Add(hash, head.bytes, static_cast<size_t>(inBytes));
  return HashRange(source, head.offset + inBytes, head.headEnd, hash, buffer, size, p);
}

bool CompareHeadHash(const ManifestView& view, const RecordHead& head, uint64_t hash, Problem& p) {
  AtRecord(p, head);
  p.a = head.offset;
  p.b = head.headEnd;
  return hash == ManifestRecordAt(view, head.index).headHash || Fail(p, ProblemKind::HeadChecksum);
}

bool CompareStreamHash(const ManifestView& view, const RecordHead& head, uint64_t hash,
                       Problem& p) {
  AtRecord(p, head);
  // The data runs from the end of the head to the next record, so a and b give the range the hash
  // must have covered.
  p.a = head.headEnd;
  p.b = head.next;
  return hash == ManifestRecordAt(view, head.index).dataHash ||
         Fail(p, ProblemKind::StreamChecksum);
}

// Does not reset the Problem, unlike the comparisons above, so the caller must have set its place.
// The size goes first, as it says more than a hash that differs.
bool CompareDecoded(const ManifestRecord& entry, uint64_t size, uint64_t hash, Problem& p) {
  if (!(entry.flags & ManifestDecodedKnown)) return true;
  p.a = static_cast<int64_t>(size);
  p.b = static_cast<int64_t>(entry.decodedSize);
  if (size != entry.decodedSize) return Fail(p, ProblemKind::DecodedSize);
  return hash == entry.decodedHash || Fail(p, ProblemKind::DecodedChecksum);
}

void ForManifestItemsAt(const ManifestView& view, uint32_t point, ManifestItemCursor& cursor,
                        void (*each)(const ListedTreeItem& item, uint32_t index, void* context),
                        void* context) {
  const ManifestHeader& h = view.header;
  auto directoryPoint = [&](uint32_t k) { return ManifestDirectoryPoint(view, k); };
  // The cursor keeps one hint for each table and rests on the first item of the point, not behind
  // the last, so asking for the same point again gives the same items. Directories go out before
  // links, each with its index in its own table.
  uint32_t i = FirstAt(h.directoryCount, point, cursor.directory, directoryPoint);
  for (; i < h.directoryCount && directoryPoint(i) == point; ++i)
    each(ItemOf(ManifestDirectoryAt(view, i)), i, context);
  auto linkPoint = [&](uint32_t k) { return ManifestLinkPoint(view, k); };
  i = FirstAt(h.linkCount, point, cursor.link, linkPoint);
  for (; i < h.linkCount && linkPoint(i) == point; ++i)
    each(ItemOf(ManifestLinkAt(view, i)), i, context);
}

bool JudgeScreenImage(const RecordHead& head, uint64_t decoded, Problem& p) {
  AtRecord(p, head);
  p.a = static_cast<int64_t>(decoded);
  return head.kind != RecordKind::ScreenImage || decoded == ScreenImageBytes ||
         Fail(p, ProblemKind::ScreenImageDecodes);
}

bool JudgeName(const uint8_t* name, int length, Problem& p) {
  // The Problem points at the name and does not copy it, so the bytes must outlast the report.
  // p.place must be set before the call, as it chooses the kind of problem below.
  p.name = name;
  p.nameLength = length;
  p.reason = UnsafeNameText(name, length);
  if (p.reason == nullptr) return true;
  return Fail(p, p.place == ProblemPlace::Record ? ProblemKind::UnsafeFileName
                                                 : ProblemKind::UnsafeTreeName);
}

bool JudgeFileName(const RecordHead& head, Problem& p) {
  AtRecord(p, head);
  return !IsFileKind(head.kind) || JudgeName(head.Name(), head.nameLength, p);
}

bool JudgeManifestItemsAt(const ManifestView& view, uint32_t point, ManifestItemCursor& cursor,
                          Problem& p) {
  p = Problem{};
  ForManifestItemsAt(
      view, point, cursor,
      [](const ListedTreeItem& item, uint32_t, void* context) {
        Problem& found = *static_cast<Problem*>(context);
        // The walk cannot be stopped early, so items after the first bad name are skipped; judging
        // them would overwrite the name and reason found.
        if (found.kind != ProblemKind::None) return;
        found.place = item.isLink ? ProblemPlace::Link : ProblemPlace::Directory;
        JudgeName(item.name, item.nameLength, found);
      },
      &p);
  return p.kind == ProblemKind::None;
}

// `end` is the `next` of the last record that runs. If the chain ends at 9000 and the trailer
// starts at 9100, b reports 100 bytes that no record covers.
bool JudgeChainEnd(const PayloadLayout& layout, int64_t end, Problem& p) {
  p = Problem{};
  p.place = ProblemPlace::ChainEnd;
  p.offset = end;
  p.a = RecordsRun(layout);
  p.b = layout.trailerOffset - end;
  return end == layout.trailerOffset || Fail(p, ProblemKind::ChainEndsEarly);
}

const char ConfirmBeforeMarkWarning[] =
    "ConfirmDir before any ResumeMark: Space there restarts the chain at its first record";

// Must see each record's kind once, in chain order, since the watch remembers a mark for the rest
// of the walk. ConfirmDir, ResumeMark, ConfirmDir gives true, false, false.
bool ConfirmsBeforeAnyMark(MarkWatch& watch, RecordKind kind) {
  if (kind == RecordKind::ResumeMark) watch.markSeen = true;
  return kind == RecordKind::ConfirmDir && !watch.markSeen;
}

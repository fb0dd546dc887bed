#pragma once
// The one reader of an installer file (docs/format.md), for the installer
// and the tool alike: the trailer, the records' heads and fields and where
// each ends, the manifest in front of them and each record against its
// entry, and the judgements of what was read. Every byte is outside input:
// nothing here trusts a size, a position or a count, and each step that
// finds something wrong says so in a Problem (format/problems.h) and
// returns false. It reads through a ByteSource, allocates nothing and
// holds no state: the installer reads its own file with it through its
// buffered pread, the tool through its InstallerBytes.
//
// Decoding is the codec's: the reader says where a stream lies.

#include <cstddef>
#include <cstdint>

#include "format/manifest_format.h"
#include "format/payload_format.h"
#include "format/problems.h"
#include "format/record_listing.h"
#include "format/xxh64.h"

// Where the reader reads from.
struct ByteSource {
  // Exactly `count` bytes at `pos` into `out`; false when they cannot be
  // had.
  bool (*readAt)(void* context, int64_t pos, uint8_t* out, uint32_t count);
  // Why the last read failed, in words for a Problem.
  const char* (*whyFailed)(void* context);
  void* context;
};

// The file's outline, from its size and its trailer.
struct PayloadLayout {
  int64_t fileSize = 0;
  int64_t trailerOffset = -1;  // -1: the file is too small for a trailer
  PayloadTrailer trailer;
  // What the installer runs: recordCount as a 16-bit unsigned number (a
  // negative count means 32768 and more; 0 would mean 65536).
  uint32_t runCount = 0;
};

// The trailer from the last 10 bytes of a file of `fileSize` bytes, and its
// check value.
bool ReadTrailer(const ByteSource& source, int64_t fileSize, PayloadLayout& layout, Problem& p);
// What zendrak check refuses of a sound trailer besides, which the
// installer's own run meets only on its way: a record count of 0, a
// payloadStart outside the file before the trailer.
bool JudgeTrailer(const PayloadLayout& layout, Problem& p);

// The most a record's head holds: the header, and for the file kinds time,
// date and a name of 255.
constexpr int RecordHeadRoom = RecordHeaderSize + FileBodyFixedSize + 255;

struct RecordHead {
  uint32_t index = 0;
  int64_t offset = 0;  // of the header
  RecordHeader header;
  RecordKind kind = RecordKind::FileAlways;
  uint16_t time = 0, date = 0;  // the file kinds
  uint8_t nameLength = 0;
  // Where the bytes that the head's checksum covers end: for the kinds with
  // a stream where the stream starts, for the others at `next`.
  int64_t headEnd = 0;
  // Where the record ends and the next one starts, by its kind's rule
  // (NextRecordPos).
  int64_t next = 0;
  uint8_t bytes[RecordHeadRoom] = {};  // as read: the header, time, date, name
  int read = 0;
  const uint8_t* Name() const { return bytes + RecordHeaderSize + FileBodyFixedSize; }
  int64_t BodyStart() const { return offset + RecordHeaderSize; }
};

// A problem of record `head`, nothing found yet.
void AtRecord(Problem& p, const RecordHead& head);

// The head of record `index` at `pos`: its header and, for the file kinds,
// time, date and name. Each bound is checked before the bytes are read
// (the record's place in the payload, its header, the file body, the name,
// all before the trailer), then its magic, its size, and its end, which
// must lie before the trailer and within signed 32-bit positions.
bool ReadRecordHead(const ByteSource& source, const PayloadLayout& layout, uint32_t index,
                    int64_t pos, RecordHead& head, Problem& p);

// The fields of a text, probe or program record. Other kinds have none.
struct RecordFields {
  uint8_t x = 0, y = 0, attr = 0;  // the text kinds
  // Text, probe name or command; for AskDir the default directory, read
  // only where the body holds it whole behind its zero byte (a plain reader
  // skips those bytes): empty for none.
  uint8_t textLength = 0;
  uint8_t text[255] = {};
};
// Where an AskDir's default lies: behind x, y, attr and the zero byte.
constexpr int AskDefaultOffset = TextBodyFixedSize + 1;
enum class BodyRule : uint8_t {
  // As the installer reads them: a body too small for its fields is read on
  // into what follows (the plain format's rule; its size still says where
  // the next record starts), never into the trailer.
  AsRun,
  // As zendrak check has them: a body must hold its fields, and one too
  // small is refused before anything beyond it is read.
  WithinSize,
};
bool ReadRecordFields(const ByteSource& source, const PayloadLayout& layout, const RecordHead& head,
                      BodyRule rule, RecordFields& fields, Problem& p);

// The XXH64 of bytes [from, to) added to `hash`, read through `buffer`.
bool HashRange(const ByteSource& source, int64_t from, int64_t to, Xxh64State& hash,
               uint8_t* buffer, uint32_t size, Problem& p);

// The manifest's footer, found where it ends: at payloadStart.
struct FoundManifest {
  bool present = false;  // false: a plain installer
  ManifestFooter footer;
  uint8_t footerBytes[ManifestFooterSize] = {};
  int64_t bodyOffset = 0;  // where the body starts
};
// Finds the footer in front of payloadStart (the trailer read and sound).
// Absent is sound; a footer that is there must have a body that fits in
// front of it, at most ManifestMaxBodySize.
bool FindManifest(const ByteSource& source, const PayloadLayout& layout, FoundManifest& found,
                  Problem& p);
// Reads the body (found.footer.bodySize bytes into `body`) and checks all of
// it against the footer and the trailer; `view` then points into `body`.
bool ReadManifest(const ByteSource& source, const PayloadLayout& layout, const FoundManifest& found,
                  uint8_t* body, ManifestView& view, Problem& p);
// The image in front of the manifest against its checksum, read through
// `buffer`.
bool CheckManifestImage(const ByteSource& source, const ManifestView& view, uint8_t* buffer,
                        uint32_t size, Problem& p);
// What a listing shows of a found manifest (and, with `view`, its counts).
ListedManifest ListedManifestOf(const FoundManifest& found, const ManifestView* view);

// A record against its entry: the manifest has one, places the record
// where it is, ends it where the record ends, and gives decoded data only
// to a file record.
bool CompareWithEntry(const ManifestView& view, const PayloadLayout& layout, const RecordHead& head,
                      Problem& p);
// The checksum of the record's head: the bytes of `head` and, for a kind
// without a stream, the rest of its body read through `buffer`.
bool HashRecordHead(const ByteSource& source, const RecordHead& head, Xxh64State& hash,
                    uint8_t* buffer, uint32_t size, Problem& p);
// The head's and the stream's checksums (`hash`) against the entry's.
bool CompareHeadHash(const ManifestView& view, const RecordHead& head, uint64_t hash, Problem& p);
bool CompareStreamHash(const ManifestView& view, const RecordHead& head, uint64_t hash, Problem& p);
// What a file record's stream decoded to, `size` bytes of XXH64 `hash`,
// against its entry when the entry gives them (ManifestDecodedKnown): the
// data a file is written with must be the file as built. A size beyond the
// entry's fails on the size whatever the hash, so that a walk that writes
// can stop as soon as its data run past it. The problem at the place `p`
// names already (AtRecord).
bool CompareDecoded(const ManifestRecord& entry, uint64_t size, uint64_t hash, Problem& p);

// The directories and links of the manifest made before the record of
// index `point` (the record count: after the last), directories first,
// then links, each in the manifest's order; `each` gets the item and its
// index in its table. The chain runs its records in order, so each lookup
// starts where the last one ended (`cursor`); it is taken only when the
// table proves it right, so a jump back or any cursor gives the same.
struct ManifestItemCursor {
  uint32_t directory = 0, link = 0;
};
void ForManifestItemsAt(const ManifestView& view, uint32_t point, ManifestItemCursor& cursor,
                        void (*each)(const ListedTreeItem& item, uint32_t index, void* context),
                        void* context);

// Judgements of what was read, as the installer's walks and zendrak check
// make them.
// A screen image that does not decode to 4000 bytes.
bool JudgeScreenImage(const RecordHead& head, uint64_t decoded, Problem& p);
// A name the run would make (a file record's, a directory's or a link's of
// the manifest) that does not name an entry inside the directory it is put
// in (format/safe_name.h): the problem at the place `p` names already.
bool JudgeName(const uint8_t* name, int length, Problem& p);
// The same for the name of a file record.
bool JudgeFileName(const RecordHead& head, Problem& p);
// The same for each directory and link made at `point`.
bool JudgeManifestItemsAt(const ManifestView& view, uint32_t point, ManifestItemCursor& cursor,
                          Problem& p);
// The chain of `layout.runCount` records ends at `end`: it must end at the
// trailer.
bool JudgeChainEnd(const PayloadLayout& layout, int64_t end, Problem& p);

// A ConfirmDir before any ResumeMark: Space there restarts the chain at its
// first record. Fed the kinds of a chain in order, true for each such
// ConfirmDir.
struct MarkWatch {
  bool markSeen = false;
};
bool ConfirmsBeforeAnyMark(MarkWatch& watch, RecordKind kind);
// The warning for it.
extern const char ConfirmBeforeMarkWarning[];

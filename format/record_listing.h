#pragma once
// The listing of an installer's records, line by line, as `zendrak list`
// and the installer's own --list print it. Plain C strings into the
// caller's buffer: the stub carries this, and has no room for more.

#include <cstddef>
#include <cstdint>

#include "format/manifest_format.h"
#include "format/payload_format.h"

// FormatText (text/format_text.h) that never reports more than it wrote
// (at most cap - 1).
size_t Put(char* out, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));

// What a listing shows of one record.
struct ListedRecord {
  int index = 0;
  int64_t offset = 0;  // of the header, from the start of the file
  RecordHeader header;
  uint8_t x = 0, y = 0, attr = 0;  // the text kinds
  // CP437: text, probe name, command, file name or an AskDir's default
  const uint8_t* text = nullptr;
  int textLength = 0;
  uint16_t time = 0, date = 0;  // the file kinds
  int64_t dataSize = 0;         // a stream: ScreenImage and the file kinds
  uint64_t decodedSize = 0;
  int mode = -1;  // a file's permission bits from the manifest; -1: none
  // zstd: the group a carrier carries or a file is of (-1: none); a
  // group's first carrier shows the group's entry.
  int64_t group = -1;
  bool carrier = false;
  const ManifestGroup* groupEntry = nullptr;
};

// A directory or symbolic link of the manifest, listed before the record
// it is made in front of.
struct ListedTreeItem {
  bool isLink = false;
  const uint8_t* name = nullptr;  // CP437
  int nameLength = 0;
  const uint8_t* target = nullptr;  // links, CP437
  int targetLength = 0;
  uint16_t mode = 0;  // directories
  uint16_t time = 0, date = 0;
};

// The manifest as the listing's head and foot show it.
struct ListedManifest {
  int64_t offset = 0;  // of its body
  int64_t size = 0;    // body and footer
  unsigned version = 0;
  uint32_t directories = 0, links = 0;
  uint32_t licences = 0, bars = 0;
  // The script's log-name (CP437), into the manifest's body; none: 0.
  const uint8_t* logName = nullptr;
  int logNameLength = 0;
};

struct ListingTotals {
  uint64_t records = 0, bodies = 0, files = 0, packed = 0, plain = 0;
};

// The longest line: a name of 255 characters and a link's target of 4095,
// quoted (at most 4 bytes each), behind the columns.
constexpr size_t ListingLineRoom = 4 * (255 + 4095) + 128;

// Each writes whole lines, '\n' included, and returns their length.
// `machine`: the one the stub runs on ("x86_64"), null when it is none of
// those installers are built for. `trailerRead`: the file is long enough
// for a trailer. `manifest`: null for a plain installer.
size_t FormatListingHead(const char* file, int64_t fileSize, const char* machine, bool trailerRead,
                         int32_t payloadStart, uint32_t runCount, int64_t trailerOffset,
                         const ListedManifest* manifest, char* out, size_t cap);
// "FILE: sound, N records, for MACHINE"; `machine` as above.
size_t FormatSoundLine(const char* file, uint32_t runCount, const char* machine, char* out,
                       size_t cap);
size_t FormatRecordLine(const ListedRecord& record, char* out, size_t cap);
size_t FormatTreeItemLine(const ListedTreeItem& item, char* out, size_t cap);
void AddToTotals(ListingTotals& totals, const ListedRecord& record);
size_t FormatListingFoot(const ListingTotals& totals, const ListedManifest* manifest, char* out,
                         size_t cap);

// What extract wrote: `  "NAME" (N bytes)`, `  "NAME" (directory)` or
// `  "NAME" -> "TARGET" (link)`, and why its time stamp is not the stored
// one when it is impossible.
enum class ExtractedKind : uint8_t { File, Directory, Link };
struct ExtractedEntry {
  ExtractedKind kind = ExtractedKind::File;
  const uint8_t* name = nullptr;  // CP437
  int nameLength = 0;
  const uint8_t* target = nullptr;  // links, CP437
  int targetLength = 0;
  uint64_t size = 0;  // files
  bool stamped = true;
};
size_t FormatExtractedLine(const ExtractedEntry& entry, char* out, size_t cap);

// CP437 text as a quoted UTF-8 string in the script's notation: glyphs for
// the control codes, \" \\ and \x00 escaped. Trailing blanks of a text
// filled to the field width are shown as ` pad`. Returns the length (no
// NUL); a text that does not fit is cut.
size_t QuoteCp437Text(const uint8_t* text, int length, bool showPad, char* out, size_t cap);

// "1997-02-01 01:50:00"; impossible fields are shown as they are. `out`
// holds 20 bytes at least.
void FormatDosWords(uint16_t time, uint16_t date, char* out);

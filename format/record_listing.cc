/*
 * Builds the text of a listing piece by piece in the caller's buffer, with Put for formatted parts
 * and QuoteCp437Text for names and texts. A full listing is the head, then a line for each record
 * or tree item, with AddToTotals called once per record, and last the foot, which prints those
 * totals. The ListingTotals the caller holds are the only state carried between calls. Head, rows
 * and foot share their column widths, so a change to one has to be made in the others. What does
 * not fit is cut, and the returned length, not a NUL, marks the end.
 */
#include "format/record_listing.h"

#include <cstdarg>
#include <cstring>

#include "text/cp437.h"
#include "text/format_text.h"

// The callers' arithmetic rests on this: since the result stays below a nonzero cap, a sum of
// results cannot pass cap, and the unsigned cap - n cannot wrap round to a huge room. A cap of 0
// writes nothing, not even a NUL.
size_t Put(char* out, size_t cap, const char* format, ...) {
  if (cap == 0) return 0;
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out, cap, format, args);
  va_end(args);
  if (n < 0) return 0;
  // The formatter may report the full length of a text it had to cut. For 12 characters and a cap
  // of 8 the result is 7, the characters that are there before the NUL.
  return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

// Works in one pass and writes no NUL. Unlike Put it can fill the buffer to the last byte and
// return cap itself, after which a following Put gets a room of 0 and adds nothing.
size_t QuoteCp437Text(const uint8_t* text, int length, bool showPad, char* out, size_t cap) {
  int n = length;
  bool padded = false;
  // Only a text that fills the whole field counts as padded, so trailing blanks in a shorter one
  // are shown as they stand. A field of nothing but blanks becomes "" pad.
  if (showPad && n == FieldWidth && text[n - 1] == ' ') {
    while (n > 0 && text[n - 1] == ' ') --n;
    padded = true;
  }
  // Room for the closing quote and " pad" is kept; what does not fit is cut.
  if (cap < 6) return 0;
  // Five bytes are held back, one for the closing quote and four for " pad". With a cap of 10 the
  // opening quote and the text share 5 bytes.
  size_t used = 0, room = cap - 5;
  out[used++] = '"';
  for (int i = 0; i < n; ++i) {
    uint8_t b = text[i];
    // The piece starts out as an escape: its first two bytes serve for a quote or backslash, and
    // all four for a zero byte once the second is made an x. Otherwise EncodeUtf8 overwrites it
    // with the glyph, so 0x80 becomes the two bytes C3 87.
    char piece[4] = {'\\', static_cast<char>(b), '0', '0'};
    size_t size = b == '"' || b == '\\' ? 2
                  : b == 0              ? (piece[1] = 'x', 4)
                                        : EncodeUtf8(Cp437Glyphs[b], piece);
    // A piece goes in whole or not at all, so a cut never splits a UTF-8 sequence or an escape.
    if (used + size > room) break;
    std::memcpy(out + used, piece, size);
    used += size;
  }
  out[used++] = '"';
  if (padded) {
    std::memcpy(out + used, " pad", 4);
    used += 4;
  }
  return used;
}

// The date holds 7 bits of years since 1980, 4 of month and 5 of day; the time holds 5 bits of
// hours, 6 of minutes and 5 of two-second steps. Date 0x2241 and time 0x0E40 give 1997-02-01
// 01:50:00. Even with all bits set no field outgrows its digits, so the text is 19 characters and
// a NUL.
void FormatDosWords(uint16_t time, uint16_t date, char* out) {
  FormatText(out, 20, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 0x0F,
             date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

namespace {

const char* MachineText(const char* machine) { return machine ? machine : "an unknown machine"; }

}  // namespace

size_t FormatListingHead(const char* file, int64_t fileSize, const char* machine, bool trailerRead,
                         int32_t payloadStart, uint32_t runCount, int64_t trailerOffset,
                         const ListedManifest* manifest, char* out, size_t cap) {
  size_t n = Put(out, cap, "Installer: %s (%lld bytes) for %s\n", file,
                 static_cast<long long>(fileSize), MachineText(machine));
  if (trailerRead)
    n += Put(out + n, cap - n, "Payload at offset %d, %u records, trailer at offset %lld\n",
             payloadStart, runCount, static_cast<long long>(trailerOffset));
  if (manifest) {
    // This line is left open for the optional parts that follow; the newline after them closes it
    // whichever of them were written.
    n += Put(out + n, cap - n, "Manifest at offset %lld, %lld bytes, version %u",
             static_cast<long long>(manifest->offset), static_cast<long long>(manifest->size),
             manifest->version);
    // What the user meets beside the records: a licence to accept first.
    if (manifest->licences > 0)
      n += Put(out + n, cap - n, ", %u licence%s to accept", manifest->licences,
               manifest->licences == 1 ? "" : "s");
    if (manifest->bars > 0)
      n += Put(out + n, cap - n, ", %u progress bar%s", manifest->bars,
               manifest->bars == 1 ? "" : "s");
    // The lead-in is 14 characters, so the test makes sure it is not cut in the middle.
    if (manifest->logNameLength > 0 && cap - n > 16) {
      n += Put(out + n, cap - n, ", install log ");
      n += QuoteCp437Text(manifest->logName, manifest->logNameLength, false, out + n, cap - n);
    }
    n += Put(out + n, cap - n, "\n");
  }
  // The columns and their gaps add up to 44 characters in front of Fields.
  n += Put(out + n, cap - n, "\n%5s  %8s  %-17s  %6s  %s\n%5s  %8s  %-17s  %6s  %s\n", "Index",
           "Offset", "Kind", "Size", "Fields", "-----", "--------", "-----------------", "------",
           "------");
  return n;
}

size_t FormatSoundLine(const char* file, uint32_t runCount, const char* machine, char* out,
                       size_t cap) {
  return Put(out, cap, "%s: sound, %u records, for %s\n", file, runCount, MachineText(machine));
}

size_t FormatRecordLine(const ListedRecord& r, char* out, size_t cap) {
  RecordKind kind = KindOf(r.header.kind);
  char kindColumn[32];
  uint8_t k = r.header.kind;
  // Both formats take an int and a string, so one argument list serves either. A kind byte 0x41
  // shows as A, and 0x01, which would upset the terminal, as \x01.
  Put(kindColumn, sizeof kindColumn, k < 0x20 || k >= 0x7F ? "\\x%02X %s" : "%c %s", k,
      RecordKindName(kind));
  size_t n = Put(out, cap, "%5d  %8lld  %-17s  %6d  ", r.index, static_cast<long long>(r.offset),
                 kindColumn, r.header.size);
  char stamp[20];
  switch (kind) {
    case RecordKind::ShowText:
    case RecordKind::SearchDir:
    case RecordKind::ConfirmDir:
    case RecordKind::AskDir:
      n += Put(out + n, cap - n, "x=%d y=%d attr=0x%02X", r.x, r.y, r.attr);
      if (kind == RecordKind::AskDir) {
        // The default directory, in the script's notation.
        if (r.textLength == 0) break;
        n += Put(out + n, cap - n, " default=");
        n += QuoteCp437Text(r.text, r.textLength, false, out + n, cap - n);
        break;
      }
      // These kinds have fixed-width texts, so padding is shown as such; an AskDir's default above
      // is quoted without it.
      n += Put(out + n, cap - n, " ");
      n += QuoteCp437Text(r.text, r.textLength, true, out + n, cap - n);
      break;
    case RecordKind::FileAlways:
    case RecordKind::FileIfMissing:
      n += QuoteCp437Text(r.text, r.textLength, false, out + n, cap - n);
      // Mode 0 is a real mode and prints as 0000; only a negative one is left out. 420 prints as
      // 0644.
      if (r.mode >= 0) n += Put(out + n, cap - n, " %04o", static_cast<unsigned>(r.mode));
      FormatDosWords(r.time, r.date, stamp);
      // The blank at the end separates the stamp from the stream sizes, which the file kinds share
      // with ScreenImage by falling through.
      n += Put(out + n, cap - n, " %s ", stamp);
      [[fallthrough]];
    case RecordKind::ScreenImage:
      n += Put(out + n, cap - n, "stream %lld -> %llu bytes", static_cast<long long>(r.dataSize),
               static_cast<unsigned long long>(r.decodedSize));
      break;
    case RecordKind::ProbeFile:
    case RecordKind::RunProgram:
      n += QuoteCp437Text(r.text, r.textLength, false, out + n, cap - n);
      break;
    // With no fields the line still ends in the gap after the Size column, which the trimming
    // below removes.
    case RecordKind::WaitKey:
    case RecordKind::ResumeMark:
      break;
  }
  if (r.group >= 0 && r.carrier) {
    n += Put(out + n, cap - n, " carries group %lld", static_cast<long long>(r.group));
    const ManifestGroup* g = r.groupEntry;
    // Carriers after a group's first have no entry and show the number alone. The window is stored
    // as a power of two: a windowLog of 20 prints 1048576 bytes.
    if (g)
      n += Put(out + n, cap - n, ": %u files, zstd level %u, window %llu bytes, %llu -> %llu bytes",
               g->fileCount, g->level, 1ull << g->windowLog,
               static_cast<unsigned long long>(g->carriedSize),
               static_cast<unsigned long long>(g->decodedSize));
  } else if (r.group >= 0) {
    n += Put(out + n, cap - n, " in group %lld", static_cast<long long>(r.group));
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  // The test is needed because a quoted text can fill the buffer completely. The newline takes the
  // place of the NUL, so the line must be used by its length.
  if (n < cap) out[n++] = '\n';
  return n;
}

size_t FormatTreeItemLine(const ListedTreeItem& item, char* out, size_t cap) {
  // A row of its own: no index, offset or size.
  size_t n =
      Put(out, cap, "%5s  %8s  %-17s  %6s  ", "", "", item.isLink ? "  link" : "  directory", "");
  n += QuoteCp437Text(item.name, item.nameLength, false, out + n, cap - n);
  if (item.isLink) {
    n += Put(out + n, cap - n, " -> ");
    n += QuoteCp437Text(item.target, item.targetLength, false, out + n, cap - n);
  } else {
    n += Put(out + n, cap - n, " %04o", static_cast<unsigned>(item.mode));
  }
  char stamp[20];
  FormatDosWords(item.time, item.date, stamp);
  return n + Put(out + n, cap - n, " %s\n", stamp);
}

size_t FormatExtractedLine(const ExtractedEntry& e, char* out, size_t cap) {
  size_t n = Put(out, cap, "  ");
  n += QuoteCp437Text(e.name, e.nameLength, false, out + n, cap - n);
  switch (e.kind) {
    case ExtractedKind::File:
      n += Put(out + n, cap - n, " (%llu bytes)", static_cast<unsigned long long>(e.size));
      break;
    case ExtractedKind::Directory:
      n += Put(out + n, cap - n, " (directory)");
      break;
    case ExtractedKind::Link:
      n += Put(out + n, cap - n, " -> ");
      n += QuoteCp437Text(e.target, e.targetLength, false, out + n, cap - n);
      n += Put(out + n, cap - n, " (link)");
      break;
  }
  return n + Put(out + n, cap - n, "%s\n", e.stamped ? "" : ", impossible time stamp not set");
}

// A ScreenImage counts in bodies but not in packed or plain, which cover files alone. The header's
// size must not be negative, as the cast would turn -1 into 18446744073709551615.
void AddToTotals(ListingTotals& totals, const ListedRecord& r) {
  ++totals.records;
  totals.bodies += static_cast<uint64_t>(r.header.size);
  if (!IsFileKind(KindOf(r.header.kind))) return;
  ++totals.files;
  totals.packed += static_cast<uint64_t>(r.dataSize);
  totals.plain += r.decodedSize;
}

size_t FormatListingFoot(const ListingTotals& t, const ListedManifest* manifest, char* out,
                         size_t cap) {
  char count[32];
  // The count and its word are joined first so that they can be padded as one: 34 is the width of
  // the Index, Offset and Kind columns with their gaps, which puts the sum of the bodies under
  // Size.
  Put(count, sizeof count, "%5llu records", static_cast<unsigned long long>(t.records));
  size_t n =
      Put(out, cap, "%5s  %8s  %-17s  %6s\n%-34s  %6llu  %llu files, %llu -> %llu bytes\n", "-----",
          "", "", "------", count, static_cast<unsigned long long>(t.bodies),
          static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.packed),
          static_cast<unsigned long long>(t.plain));
  if (manifest)
    n += Put(out + n, cap - n, "%41s%u directories, %u links\n", "", manifest->directories,
             manifest->links);
  return n;
}

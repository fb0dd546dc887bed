/*
 * Turns one Problem into a line of English in the caller's buffer. FormatProblem has
 * FormatProblemPlace say where the trouble is, adds a colon if that gave text, then has
 * FormatProblemText say what is wrong; a damaged manifest goes on to ManifestWords. The pieces
 * chain by one pattern: a function returns the length it wrote, and the next writes at out + n
 * with cap - n left. That works because Put and QuoteCp437Text never return more than their room.
 * No state is kept between calls, and text that does not fit is cut without notice.
 */
#include "format/problems.h"

#include "format/record_listing.h"

namespace {

// Bytes as they stand, for a text that quotes what was found: printable
// ASCII as it is, everything else (and the quote and backslash) as \xNN.
size_t PutPrintable(const uint8_t* p, int n, char* out, size_t cap) {
  // One byte can take four characters: 5A 00 22 becomes Z\x00\x22, nine in all. Once the buffer is
  // full Put returns 0, so the loop runs on without writing past cap. The input needs no NUL, as n
  // alone bounds it.
  size_t used = 0;
  for (int i = 0; i < n; ++i) {
    // The quote and the backslash are escaped because callers set the result between quotes, where
    // a bare one would read as the end of the text or the start of an escape.
    bool plain = p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\';
    used += plain ? Put(out + used, cap - used, "%c", p[i])
                  : Put(out + used, cap - used, "\\x%02X", p[i]);
  }
  return used;
}

// int64_t is long on some platforms and long long on others, while %lld takes long long; the cast
// keeps Put's variable arguments matched to their format everywhere.
long long L(int64_t v) { return static_cast<long long>(v); }

// The order of the tests matters: file kinds have a stream too, so asking HasStream first would
// lose the mention of time, date and name for them.
const char* HeadWords(RecordKind kind) {
  return IsFileKind(kind)  ? "its header, time, date or name"
         : HasStream(kind) ? "its header"
                           : "its header or body";
}

// What is wrong with a manifest; `named`: the version or section type the
// error names.
size_t ManifestWords(ManifestError e, long long named, char* out, size_t cap) {
  // `named` is read only by the cases with %lld in their text; for the others its value does not
  // matter. There is no default, so a compiler can warn about an enumerator without words.
  switch (e) {
    case ManifestError::None:
      return Put(out, cap, "sound");
    case ManifestError::FooterMagic:
      return Put(out, cap, "one copy of the footer's magic is damaged");
    case ManifestError::UnknownVersion:
      return Put(out, cap, "unknown manifest version %lld", named);
    case ManifestError::TooLarge:
      return Put(out, cap, "the manifest's size does not fit before payloadStart");
    case ManifestError::Checksum:
      return Put(out, cap, "the manifest does not match its checksum");
    case ManifestError::Reserved:
      return Put(out, cap, "a reserved field is not zero");
    case ManifestError::Sizes:
      return Put(out, cap, "the tables and strings do not add up to the manifest's size");
    case ManifestError::UnknownSection:
      return Put(out, cap, "manifest section type %lld is newer than this zendrak", named);
    case ManifestError::SectionFlags:
      return Put(out, cap, "manifest section type %lld carries unknown flags", named);
    case ManifestError::SectionOrder:
      return Put(out, cap, "manifest section type %lld is out of order or repeated", named);
    case ManifestError::SectionPlace:
      return Put(out, cap, "manifest section type %lld does not start where the one before ends",
                 named);
    case ManifestError::SectionSize:
      return Put(out, cap, "manifest section type %lld is not as long as its entries", named);
    case ManifestError::RecordsSection:
      return Put(out, cap, "the manifest has no Records section of recordCount entries");
    case ManifestError::PayloadStart:
      return Put(out, cap, "payloadStart differs from the trailer's");
    case ManifestError::RecordCount:
      return Put(out, cap, "the record count differs from the trailer's");
    case ManifestError::ImageSize:
      return Put(out, cap, "the image size is not where the manifest starts");
    case ManifestError::RecordOffset:
      return Put(out, cap, "a record offset is out of order or beyond the payload");
    case ManifestError::RecordFlags:
      return Put(out, cap,
                 "a record carries unknown flags, a mode beyond 0777 or a field its flags do not "
                 "give");
    case ManifestError::RecordGroup:
      return Put(out, cap,
                 "a record names a group the manifest does not have, or its group does not "
                 "hold it");
    case ManifestError::Group:
      return Put(out, cap, "a group's records, codec, window or sizes do not hold together");
    case ManifestError::Point:
      return Put(out, cap, "a directory or link is placed beyond the chain or out of order");
    case ManifestError::Name:
      return Put(out, cap,
                 "a directory or link name or target is empty, too long or outside the strings");
    case ManifestError::Mode:
      return Put(out, cap, "a directory mode is beyond 0777");
    case ManifestError::Text:
      return Put(out, cap,
                 "a licence is out of order, past the last record, outside the blobs or of no "
                 "or too large a size");
    case ManifestError::Bar:
      return Put(out, cap,
                 "a progress bar is out of order, past the last record or outside the screen");
    case ManifestError::Install:
      return Put(out, cap,
                 "the install entry is given twice, has a reserved field set or a log name that "
                 "is no file name");
  }
  // A value that matches no case above still gets a word, so the caller never prints an empty text
  // for it.
  return Put(out, cap, "damaged");
}

}  // namespace

// The place decides which fields are read: index for a record or licence, name and nameLength for
// a directory or link, and offset for the rest but the file as a whole; a record uses both index
// and offset. Whoever fills in the Problem must set those.
size_t FormatProblemPlace(const Problem& p, char* out, size_t cap) {
  long long at = L(p.offset);
  switch (p.place) {
    case ProblemPlace::File:
      // Leaves an empty string and returns 0, by which FormatProblem knows to leave out the colon.
      // The "%s" is there because compilers that check printf formats warn about an empty one.
      return Put(out, cap, "%s", "");
    case ProblemPlace::Trailer:
      return Put(out, cap, "trailer at offset %lld", at);
    case ProblemPlace::ManifestFooter:
      return Put(out, cap, "manifest footer at offset %lld", at);
    case ProblemPlace::Manifest:
      return Put(out, cap, "manifest at offset %lld", at);
    case ProblemPlace::Image:
      return Put(out, cap, "image at offset %lld", at);
    case ProblemPlace::Record:
      return Put(out, cap, "record %u at offset %lld", p.index, at);
    case ProblemPlace::ChainEnd:
      return Put(out, cap, "end of chain at offset %lld", at);
    case ProblemPlace::Licence:
      return Put(out, cap, "licence %u", p.index);
    case ProblemPlace::Directory:
    case ProblemPlace::Link: {
      // With fewer than 6 bytes left QuoteCp437Text returns 0, and only the word and its blank
      // remain. It adds no NUL either, so the returned length is what bounds this text.
      size_t n = Put(out, cap, "%s ", p.place == ProblemPlace::Link ? "link" : "directory");
      return n + QuoteCp437Text(p.name, p.nameLength, false, out + n, cap - n);
    }
  }
  return 0;
}

// The numbers a and b change meaning with the kind, so kind and numbers must be set together. The
// header is read only for problems of a record, and only its magic, size or kind byte.
size_t FormatProblemText(const Problem& p, char* out, size_t cap) {
  const RecordHeader& h = p.header;
  switch (p.kind) {
    case ProblemKind::None:
      return Put(out, cap, "sound");
    case ProblemKind::ReadFailed:
      // A null reason stands for a read that simply met the end of the file.
      return Put(out, cap, "%s", p.reason ? p.reason : "the file ends early");
    case ProblemKind::FileTooSmall:
      return Put(out, cap, "file too small for a trailer (%lld bytes, needs %d)", L(p.a),
                 PayloadTrailerSize);
    case ProblemKind::CheckValue:
      // The casts keep the low 32 bits, to print as eight hex digits. With payloadStart 20480 and
      // recordCount 3, b is 20483 and shows as 0x00005003.
      return Put(out, cap, "check value 0x%08X is not payloadStart + recordCount (0x%08X)",
                 static_cast<unsigned>(p.a), static_cast<unsigned>(p.b));
    case ProblemKind::RecordCountZero:
      return Put(out, cap, "record count 0 (the installer would run 65536 records)");
    case ProblemKind::PayloadStartOutside:
      return Put(out, cap, "payloadStart %lld lies outside the file before the trailer (0..%lld)",
                 L(p.a), L(p.b));
    case ProblemKind::ManifestTooLarge:
      return Put(out, cap, "manifest size %lld does not fit in front of it", L(p.a));
    case ProblemKind::ManifestDamaged:
      return ManifestWords(p.manifestError, L(p.a), out, cap);
    case ProblemKind::ImageChecksum:
      // The size a is turned into the last offset: an image of 40000 bytes is named as bytes
      // 0..39999.
      return Put(out, cap,
                 "bytes 0..%lld (the installer's program) do not match the manifest's checksum",
                 L(p.a) - 1);
    case ProblemKind::ChainReachesTrailer:
      return Put(out, cap, "the chain reaches the trailer after %lld of %lld records", L(p.a),
                 L(p.b));
    case ProblemKind::HeaderIntoTrailer:
      return Put(out, cap, "header runs into the trailer");
    case ProblemKind::BadMagic: {
      // The three bytes found may be anything, hence PutPrintable: 5A 44 00 reads as bad magic
      // "ZD\x00".
      size_t n = Put(out, cap, "bad magic \"");
      n += PutPrintable(h.magic, 3, out + n, cap - n);
      return n + Put(out + n, cap - n, "\" (expected \"ZDK\")");
    }
    case ProblemKind::NegativeSize:
      return Put(out, cap, "negative size %d", h.size);
    case ProblemKind::FileBodyIntoTrailer:
      return Put(out, cap, "file record body runs into the trailer");
    case ProblemKind::FileNameIntoTrailer:
      return Put(out, cap, "file name runs into the trailer");
    case ProblemKind::SizePastPayload:
      return Put(out, cap,
                 "size %d reaches past the end of the payload (to offset %lld, the trailer is at "
                 "%lld)",
                 h.size, L(p.a), L(p.b));
    case ProblemKind::SizePastLimit:
      // The end is carried in 64 bits because it lies beyond what a signed 32-bit offset can hold;
      // 2147483647 is the largest that fits.
      return Put(out, cap, "size %d reaches past offset 2147483647 (to offset %lld)", h.size,
                 L(p.a));
    case ProblemKind::BodyIntoTrailer:
      return Put(out, cap, "the record runs into the trailer");
    case ProblemKind::BodyTooSmall:
      return Put(out, cap, "size %d is too small for the %s body (needs %lld)", h.size,
                 RecordKindName(KindOf(h.kind)), L(p.a));
    case ProblemKind::NoEntry:
      return Put(out, cap, "the manifest has no entry for it");
    case ProblemKind::Misplaced:
      return Put(out, cap, "the manifest places it at offset %lld", L(p.a));
    case ProblemKind::EndDiffers:
      return Put(out, cap, "it ends at offset %lld, the manifest says %lld (its size is damaged)",
                 L(p.a), L(p.b));
    case ProblemKind::HeadChecksum:
      // The range is half open, b being the first byte after it, while the text names the last
      // byte inside: a = 100 and b = 134 give bytes 100..133. The stream's range below is printed
      // the same way.
      return Put(out, cap, "%s (bytes %lld..%lld) do not match the manifest's checksum",
                 HeadWords(KindOf(h.kind)), L(p.a), L(p.b) - 1);
    case ProblemKind::StreamChecksum:
      return Put(out, cap, "its stream (bytes %lld..%lld) does not match the manifest's checksum",
                 L(p.a), L(p.b) - 1);
    case ProblemKind::CarrierMisfit:
      return Put(out, cap, "the manifest makes a carrier of a record that is no empty ShowText");
    case ProblemKind::GroupDataDamaged:
      return Put(out, cap, "the data of group %lld are damaged (%s)", L(p.a),
                 p.reason ? p.reason : "zstd");
    case ProblemKind::DecodedMisfit:
      return Put(out, cap,
                 "the manifest gives a decoded size and checksum to a record that is no file");
    case ProblemKind::DecodedSize:
      // When a exceeds b it is only a lower bound on the decoded size, so it is not quoted. With b
      // = 4000, a = 4001 gives "more than the 4000 bytes", while a = 3990 is exact and gives "3990
      // bytes, not the 4000".
      if (p.a > p.b)
        return Put(out, cap, "its stream decodes to more than the %lld bytes the manifest gives",
                   L(p.b));
      return Put(out, cap, "its stream decodes to %lld bytes, not the %lld the manifest gives",
                 L(p.a), L(p.b));
    case ProblemKind::DecodedChecksum:
      return Put(out, cap,
                 "its decoded data (%lld bytes) do not match the manifest's checksum of them",
                 L(p.a));
    case ProblemKind::ScreenImageDecodes:
      return Put(out, cap, "screen image decodes to %lld bytes, not %d", L(p.a), ScreenImageBytes);
    case ProblemKind::UnsafeFileName: {
      // The name is shown byte by byte as \xNN where it is not plain ASCII, not as CP437 glyphs,
      // so control codes stay recognisable. The reason goes to %s with no fallback, here and in
      // the next case, and must not be null.
      size_t n = Put(out, cap, "file name \"");
      n += PutPrintable(p.name, p.nameLength, out + n, cap - n);
      return n + Put(out + n, cap - n, "\": %s", p.reason);
    }
    case ProblemKind::UnsafeTreeName:
      // The name itself is missing here because FormatProblemPlace has already quoted it for a
      // directory or link.
      return Put(out, cap, "refusing the name: %s", p.reason);
    case ProblemKind::ChainEndsEarly:
      return Put(out, cap, "the chain of %lld records ends %lld bytes before the trailer", L(p.a),
                 L(p.b));
  }
  return 0;
}

// A full result reads "record 3 at offset 5120: negative size -4". The text starts on the NUL the
// colon's Put left, and if the place has used up the room the text is cut down to nothing.
size_t FormatProblem(const Problem& p, char* out, size_t cap) {
  size_t n = FormatProblemPlace(p, out, cap);
  if (n > 0) n += Put(out + n, cap - n, ": ");
  return n + FormatProblemText(p, out + n, cap - n);
}

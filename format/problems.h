#pragma once
// Everything that can be wrong with an installer file, one list for the
// installer and the tool, and the words for each: `zendrak check` and the
// installer's --check name a problem alike, "PLACE: TEXT". Plain C strings
// into the caller's buffer; nothing here allocates.

#include <cstddef>
#include <cstdint>

#include "format/manifest_format.h"
#include "format/payload_format.h"

enum class ProblemKind : uint8_t {
  None,
  ReadFailed,  // the bytes could not be read: `reason` says why
  // The trailer.
  FileTooSmall,         // a: the file's size
  CheckValue,           // a: the check value, b: payloadStart + recordCount
  RecordCountZero,      // what the installer would run is 65536 records
  PayloadStartOutside,  // a: payloadStart, b: the trailer's offset
  // The manifest and the image in front of it.
  ManifestTooLarge,  // a: the body's size from the footer
  ManifestDamaged,   // manifestError; a: the version or section type it names
  ImageChecksum,     // a: the image's size
  // A record's head and its place in the chain.
  ChainReachesTrailer,  // a: records read, b: records the installer runs
  HeaderIntoTrailer,
  BadMagic,  // magic: what stands there
  NegativeSize,
  FileBodyIntoTrailer,
  FileNameIntoTrailer,
  SizePastPayload,  // a: where it would end, b: the trailer's offset
  SizePastLimit,    // a: where it would end, beyond signed 32 bits
  BodyIntoTrailer,  // its fields, read as the installer reads them
  BodyTooSmall,     // a: what the body needs
  // A record against the manifest's entry for it.
  NoEntry,
  Misplaced,        // a: where the manifest places it
  EndDiffers,       // a: where it ends, b: where the manifest says
  HeadChecksum,     // a..b: the bytes of its head
  StreamChecksum,   // a..b: the bytes of its stream
  DecodedMisfit,    // the entry gives decoded data to a record that is no file
  DecodedSize,      // a: what it decodes to (more: at least that), b: the entry's size
  DecodedChecksum,  // a: the bytes decoded
  // What the records and the tree would do.
  ScreenImageDecodes,  // to another size than 4000 bytes; a: its size
  UnsafeFileName,      // name: the file's, reason: why
  UnsafeTreeName,      // the place names the directory or link; reason: why
  ChainEndsEarly,      // a: the records run, b: the bytes left before the trailer
};

// Where a problem is.
enum class ProblemPlace : uint8_t {
  File,  // the file as a whole: no place named
  Trailer,
  ManifestFooter,
  Manifest,
  Image,
  Record,
  ChainEnd,
  Directory,  // of the manifest, by its name
  Link,
  Licence,  // of the manifest, by its index
};

struct Problem {
  ProblemKind kind = ProblemKind::None;
  ProblemPlace place = ProblemPlace::File;
  int64_t offset = 0;   // of the place
  uint32_t index = 0;   // a record's
  RecordHeader header;  // a record's, as far as it was read
  int64_t a = 0, b = 0;
  ManifestError manifestError = ManifestError::None;
  const uint8_t* name = nullptr;  // CP437: a directory's, a link's, a file's
  int nameLength = 0;
  const char* reason = nullptr;
};

// "trailer at offset N", "record I at offset N", "directory \"NAME\"" ...;
// empty for the file as a whole. The length, no NUL counted.
size_t FormatProblemPlace(const Problem& p, char* out, size_t cap);
// What is wrong there.
size_t FormatProblemText(const Problem& p, char* out, size_t cap);
// "PLACE: TEXT", or TEXT alone.
size_t FormatProblem(const Problem& p, char* out, size_t cap);

// The room a problem with its place takes at the most: a name of 255
// characters quoted in the place and a file name in the text.
constexpr size_t ProblemRoom = 4 * 255 + 2 * 4 * 255 + 256;

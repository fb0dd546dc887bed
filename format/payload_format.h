#pragma once
// The byte layout of an installer file, shared by the installer and the tool
// (docs/format.md has it in full, with the manifest in front of the records):
//
//   [executable image][record][record]...[record][PayloadTrailer: 10 bytes]
//
// All numbers little-endian; positions are absolute signed 32-bit offsets.
// Every record is an 8-byte RecordHeader followed by its body:
//
//   '#' ScreenImage   data: `size` bytes of LZSS stream (decodes to 4000 bytes)
//   '@' ShowText      x(1) y(1) attr(1) text(ShortStr)
//   '?' SearchDir     x(1) y(1) attr(1) text(ShortStr)
//   '^' ConfirmDir    x(1) y(1) attr(1) text(ShortStr)
//   ':' AskDir        x(1) y(1) attr(1), further bytes up to `size` skipped
//   '>' WaitKey       empty
//   '*' ResumeMark    empty
//   '%' ProbeFile     fileName(ShortStr)
//   '!' RunProgram    command(ShortStr)
//   '+' FileIfMissing time(2) date(2) name(ShortStr) data(`size` bytes)
//   any other         FileAlways, as FileIfMissing
//
// For the file kinds `size` counts only the compressed data.

#include <cstdint>

constexpr uint8_t RecordMagic[3] = {'Z', 'D', 'K'};

constexpr int PayloadTrailerSize = 10;
constexpr int RecordHeaderSize = 8;
constexpr int TextBodyFixedSize = 3;    // x, y, attr
constexpr int FileBodyFixedSize = 5;    // time, date, name length
constexpr int FieldWidth = 67;          // every text field of the installer
constexpr int ScreenImageBytes = 4000;  // what a ScreenImage stream decodes to: 80 x 25 cells
constexpr int ProbeNameLength = 12;     // a DOS 8.3 name

struct PayloadTrailer {
  int32_t payloadStart = 0;
  int16_t recordCount = 0;
  int32_t checkValue = 0;
};

struct RecordHeader {
  uint8_t magic[3] = {};
  int32_t size = 0;
  uint8_t kind = 0;
};

enum class RecordKind : uint8_t {
  FileAlways = 0,  // every character that is not reserved below
  ScreenImage = '#',
  ShowText = '@',
  WaitKey = '>',
  ResumeMark = '*',
  ProbeFile = '%',
  SearchDir = '?',
  ConfirmDir = '^',
  AskDir = ':',
  RunProgram = '!',
  FileIfMissing = '+',
};

// The kind letter the tool writes for a FileAlways record; the installer
// gives the letter no meaning.
constexpr uint8_t FileAlwaysKindChar = 'F';

constexpr RecordKind KindOf(uint8_t c) {
  switch (c) {
    case '#':
    case '@':
    case '>':
    case '*':
    case '%':
    case '?':
    case '^':
    case ':':
    case '!':
    case '+':
      return static_cast<RecordKind>(c);
    default:
      return RecordKind::FileAlways;
  }
}

// The name the docs, listings and messages use for a record kind.
constexpr const char* RecordKindName(RecordKind k) {
  switch (k) {
    case RecordKind::FileAlways:
      return "FileAlways";
    case RecordKind::ScreenImage:
      return "ScreenImage";
    case RecordKind::ShowText:
      return "ShowText";
    case RecordKind::WaitKey:
      return "WaitKey";
    case RecordKind::ResumeMark:
      return "ResumeMark";
    case RecordKind::ProbeFile:
      return "ProbeFile";
    case RecordKind::SearchDir:
      return "SearchDir";
    case RecordKind::ConfirmDir:
      return "ConfirmDir";
    case RecordKind::AskDir:
      return "AskDir";
    case RecordKind::RunProgram:
      return "RunProgram";
    case RecordKind::FileIfMissing:
      return "FileIfMissing";
  }
  return "FileAlways";
}

constexpr bool IsFileKind(RecordKind k) {
  return k == RecordKind::FileAlways || k == RecordKind::FileIfMissing;
}

// The kinds whose body ends in an LZSS stream.
constexpr bool HasStream(RecordKind k) { return k == RecordKind::ScreenImage || IsFileKind(k); }

constexpr bool IsTextKind(RecordKind k) {
  return k == RecordKind::ShowText || k == RecordKind::SearchDir || k == RecordKind::ConfirmDir ||
         k == RecordKind::AskDir;
}

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadLe32(p)) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline PayloadTrailer DecodeTrailer(const uint8_t* p) {
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(ReadLe32(p));
  t.recordCount = static_cast<int16_t>(ReadLe16(p + 4));
  t.checkValue = static_cast<int32_t>(ReadLe32(p + 6));
  return t;
}

inline void EncodeTrailer(const PayloadTrailer& t, uint8_t* p) {
  WriteLe32(p, static_cast<uint32_t>(t.payloadStart));
  WriteLe16(p + 4, static_cast<uint16_t>(t.recordCount));
  WriteLe32(p + 6, static_cast<uint32_t>(t.checkValue));
}

// recordCount is sign-extended and the sum taken modulo 2^32.
inline int32_t TrailerCheckValue(int32_t payloadStart, int16_t recordCount) {
  return static_cast<int32_t>(static_cast<uint32_t>(payloadStart) +
                              static_cast<uint32_t>(static_cast<int32_t>(recordCount)));
}

inline bool TrailerIsSound(const PayloadTrailer& t) {
  return t.checkValue == TrailerCheckValue(t.payloadStart, t.recordCount);
}

// Where `size` stands in an encoded header: the tool writes a file record's
// header before its stream and fills the size in once the stream is done.
constexpr int RecordSizeOffset = 3;
constexpr int RecordSizeLength = 4;

inline void PatchRecordSize(uint8_t* header, int32_t size) {
  WriteLe32(header + RecordSizeOffset, static_cast<uint32_t>(size));
}

inline RecordHeader DecodeHeader(const uint8_t* p) {
  RecordHeader h;
  h.magic[0] = p[0];
  h.magic[1] = p[1];
  h.magic[2] = p[2];
  h.size = static_cast<int32_t>(ReadLe32(p + RecordSizeOffset));
  h.kind = p[7];
  return h;
}

inline void EncodeHeader(const RecordHeader& h, uint8_t* p) {
  p[0] = h.magic[0];
  p[1] = h.magic[1];
  p[2] = h.magic[2];
  WriteLe32(p + RecordSizeOffset, static_cast<uint32_t>(h.size));
  p[7] = h.kind;
}

inline bool MagicIsSound(const RecordHeader& h) {
  return h.magic[0] == RecordMagic[0] && h.magic[1] == RecordMagic[1] &&
         h.magic[2] == RecordMagic[2];
}

// Where the next header starts. For file records `size` counts only the
// compressed data, so the fixed part and the name come on top. Wider than
// 32 bits so that a caller can tell a position that leaves the file.
inline int64_t NextRecordPos(int64_t headerPos, const RecordHeader& h, uint8_t nameLength) {
  int64_t next = headerPos + RecordHeaderSize + static_cast<int64_t>(h.size);
  if (IsFileKind(KindOf(h.kind))) next += FileBodyFixedSize + nameLength;
  return next;
}

/*
 * Builds an installer in memory: the image first, then records in the order of the calls, then the
 * trailer. The methods for the record kinds lay out a body and hand it to Raw, which appends
 * header and body and counts the record. Finish works on a copy, so more records can be added
 * after it.
 */
#include "tools/payload_writer.h"

#include "tools/installer_output.h"

// The payload starts right behind the image. The size is read after the move because bytes is
// declared before payloadStart; swapping the two members would break this.
PayloadWriter::PayloadWriter(std::vector<uint8_t> image)
    : bytes(std::move(image)), payloadStart(static_cast<int64_t>(bytes.size())) {}

// The size goes into the header unchecked against the body, which lets FileHead announce a stream
// that is appended later.
void PayloadWriter::Raw(uint8_t kind, int32_t size, const std::vector<uint8_t>& body) {
  RecordHeader h;
  h.magic[0] = RecordMagic[0];
  h.magic[1] = RecordMagic[1];
  h.magic[2] = RecordMagic[2];
  h.size = size;
  h.kind = kind;
  uint8_t raw[RecordHeaderSize];
  EncodeHeader(h, raw);
  bytes.insert(bytes.end(), raw, raw + RecordHeaderSize);
  bytes.insert(bytes.end(), body.begin(), body.end());
  ++recordCount;
}

static void AppendShortStr(std::vector<uint8_t>& body, const std::string& text) {
  // The length is a single byte, so a text of 300 bytes is cut to 255.
  size_t n = text.size() > 255 ? 255 : text.size();
  body.push_back(static_cast<uint8_t>(n));
  body.insert(body.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

void PayloadWriter::ScreenImage(const std::vector<uint8_t>& compressed) {
  Raw('#', static_cast<int32_t>(compressed.size()), compressed);
}

void PayloadWriter::Text(RecordKind kind, uint8_t x, uint8_t y, uint8_t attr,
                         const std::string& text) {
  std::vector<uint8_t> body = {x, y, attr};
  AppendShortStr(body, text);
  Raw(static_cast<uint8_t>(kind), static_cast<int32_t>(body.size()), body);
}

void PayloadWriter::AskDir(uint8_t x, uint8_t y, uint8_t attr, bool withEmptyText,
                           const std::string& defaultDir) {
  std::vector<uint8_t> body = {x, y, attr};
  // A default directory needs the zero byte in front of it even when withEmptyText is false. With
  // "/opt" the body is 3 + 1 + 1 + 4 = 9 bytes.
  if (withEmptyText || !defaultDir.empty()) body.push_back(0);
  if (!defaultDir.empty()) AppendShortStr(body, defaultDir);
  Raw(':', static_cast<int32_t>(body.size()), body);
}

void PayloadWriter::WaitKey() { Raw('>', 0, {}); }
void PayloadWriter::ResumeMark() { Raw('*', 0, {}); }

void PayloadWriter::ProbeFile(const std::string& name) {
  std::vector<uint8_t> body;
  AppendShortStr(body, name);
  Raw('%', static_cast<int32_t>(body.size()), body);
}

void PayloadWriter::RunProgram(const std::string& command) {
  std::vector<uint8_t> body;
  AppendShortStr(body, command);
  Raw('!', static_cast<int32_t>(body.size()), body);
}

void PayloadWriter::FileHead(uint8_t kind, uint16_t time, uint16_t date, const std::string& name,
                             int32_t size) {
  std::vector<uint8_t> body(4);
  WriteLe16(body.data(), time);
  WriteLe16(body.data() + 2, date);
  AppendShortStr(body, name);
  Raw(kind, size, body);
}

void PayloadWriter::File(uint8_t kind, uint16_t time, uint16_t date, const std::string& name,
                         const std::vector<uint8_t>& compressed) {
  // The stream goes in directly and not through Raw, which would add a second header and count the
  // record twice.
  FileHead(kind, time, date, name, static_cast<int32_t>(compressed.size()));
  bytes.insert(bytes.end(), compressed.begin(), compressed.end());
}

std::vector<uint8_t> PayloadWriter::Finish() const {
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(payloadStart);
  // Only the low 16 bits are kept: 40000 is stored as -25536, and the check value is computed from
  // that stored form.
  t.recordCount = static_cast<int16_t>(recordCount);
  t.checkValue = TrailerCheckValue(t.payloadStart, t.recordCount);
  return FinishWith(t);
}

std::vector<uint8_t> PayloadWriter::FinishWith(const PayloadTrailer& trailer) const {
  std::vector<uint8_t> out = bytes;
  uint8_t raw[PayloadTrailerSize];
  EncodeTrailer(trailer, raw);
  out.insert(out.end(), raw, raw + PayloadTrailerSize);
  return out;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode,
                         std::string& error) {
  FileOutput out(path);
  // The first step that fails stops the chain, so a file that was not written in full is never
  // committed.
  bool ok = out.Open() && out.Write(bytes.data(), bytes.size()) && out.Commit(mode);
  if (!ok) error = out.Error();
  return ok;
}

/*
 * Converts a UTF-8 licence file into CP437 lines, and decodes a manifest's compressed licence
 * again to check it. The two public functions share no state. Decoding streams the compressed
 * bytes through Keep into the caller's vector, then compares the size and the checksum with the
 * manifest's. Converting walks the input once and stops at the first character it cannot take,
 * with its place in the error.
 */
#include "tools/licence_text.h"

#include <algorithm>
#include <cstdio>

#include "format/xxh64.h"
#include "text/cp437.h"
#include "tools/stream_decode.h"

namespace {

// Beyond the text's size only counted.
struct Unpacked {
  std::vector<uint8_t>* text;
  size_t room;
};

// The sink that DecodeStream hands its output to. Bytes past `room` are dropped, so a stream
// cannot grow the vector beyond the size the manifest states: with room 10 and 8 bytes held, a
// piece of 5 adds 2.
void Keep(const uint8_t* data, size_t count, void* context) {
  Unpacked& u = *static_cast<Unpacked*>(context);
  size_t have = u.text->size();
  size_t keep = have < u.room ? std::min(count, u.room - have) : 0;
  u.text->insert(u.text->end(), data, data + keep);
}

}  // namespace

bool DecodeManifestText(const ManifestView& v, uint32_t index, std::vector<uint8_t>& text,
                        Problem& problem) {
  ManifestText t = ManifestTextAt(v, index);
  text.clear();
  Unpacked u{&text, t.size};
  MemoryBytes bytes(t.compressed, t.compressedSize);
  uint64_t decoded = 0;
  problem.place = ProblemPlace::Licence;
  problem.index = index;
  if (DecodeStream(bytes, 0, t.compressedSize, Keep, &u, {}, decoded) != DecodeOutcome::Done) {
    problem.kind = ProblemKind::ReadFailed;
    problem.reason = "not enough memory to decode it";
    return false;
  }
  // `decoded` also counts the bytes Keep dropped, so a text that is too long is caught here
  // although the vector stopped at t.size.
  if (decoded != t.size) {
    problem.kind = ProblemKind::DecodedSize;
    problem.a = static_cast<int64_t>(decoded);
    problem.b = t.size;
    return false;
  }
  if (Xxh64(text.data(), text.size()) != t.hash) {
    problem.kind = ProblemKind::DecodedChecksum;
    problem.a = static_cast<int64_t>(decoded);
    return false;
  }
  return true;
}

bool LicenceTextFromUtf8(const std::vector<uint8_t>& file, std::string& text, ScreenError& error) {
  text.clear();
  size_t i = 0;
  const size_t n = file.size();
  if (n >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) i = 3;
  int line = 1;
  int column = 0;  // characters of the line so far
  size_t lineStart = 0;
  auto fail = [&](const std::string& message) {
    error.line = line;
    error.column = column + 1;
    error.message = message;
    return false;
  };
  auto endLine = [&] {
    text += '\n';
    ++line;
    column = 0;
    lineStart = text.size();
  };
  while (i < n) {
    uint8_t b = file[i];
    if (b == '\n' || b == '\r') {
      i += b == '\r' && i + 1 < n && file[i + 1] == '\n' ? 2 : 1;
      endLine();
      continue;
    }
    if (b == '\t') {
      // Tab stops follow the converted line, one byte per cell, while `column` counts the tab as
      // one character: behind 3 cells it adds 5 blanks, behind 8 it adds 8.
      text.append(8 - (text.size() - lineStart) % 8, ' ');
      ++column;
      ++i;
      continue;
    }
    if (b == '\f') {
      ++column;
      ++i;
      continue;
    }
    char hex[48];
    if (b == 0) return fail("a zero byte: the licence must be a text file");
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(hex, sizeof hex, "control character 0x%02X", b);
      return fail(std::string(hex) + ": the licence must be a text file");
    }
    char32_t c;
    int used = DecodeUtf8(file.data() + i, n - i, c);
    if (used <= 0) return fail("not valid UTF-8: the licence must be UTF-8 text");
    int code = Cp437FromUnicode(c, true);
    std::snprintf(hex, sizeof hex, "character U+%04X", static_cast<unsigned>(c));
    if (code < 0) return fail(std::string(hex) + " has no CP437 form");
    if (code == '\n') return fail(std::string(hex) + " stands for 0x0A, which ends a line here");
    text += static_cast<char>(code);
    ++column;
    i += static_cast<size_t>(used);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Line and column 0 mean that an error concerns the whole file. The trailing line ends are
  // already gone, so a file of nothing but line ends counts as empty.
  error.line = error.column = 0;
  if (text.empty()) {
    error.message = "the licence is empty";
    return false;
  }
  if (text.size() > LicenceMaxSize) {
    error.message = "the licence is " + std::to_string(text.size()) +
                    " bytes long once converted; at most " + std::to_string(LicenceMaxSize) +
                    " fit";
    return false;
  }
  return true;
}

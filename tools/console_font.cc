/*
 * Reads a PSF console font into a ConsoleFont: glyph bitmaps plus a table from characters to glyph
 * numbers. LoadConsoleFont reads the file, ConsoleFontFromBytes unpacks gzip data when it sees it,
 * and Parse checks the header before it copies glyphs and reads the table in the form of its
 * version. Parse leaves the table sorted, and GlyphFor's binary search relies on that. After a
 * failure the font may be partly filled and is not to be used.
 */
#include "tools/console_font.h"

#include <zlib.h>

#include <algorithm>

#include "text/cp437.h"
#include "tools/file_util.h"

namespace {

// Fonts are a few kilobytes; anything near this is not one.
constexpr size_t MaxFontBytes = 4 << 20;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Gzip'd bytes inflated.
bool Inflate(const std::vector<uint8_t>& raw, std::vector<uint8_t>& bytes, std::string& error) {
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib expect a gzip header and trailer, not its
  // own format.
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    error = "cannot start zlib";
    return false;
  }
  z.next_in = const_cast<uint8_t*>(raw.data());  // zlib only reads it
  z.avail_in = static_cast<uInt>(raw.size());
  uint8_t buffer[16384];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that stops early ends here too: with nothing left to read, inflate returns
    // Z_BUF_ERROR, so the loop cannot spin.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    bytes.insert(bytes.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (rc != Z_STREAM_END && bytes.size() <= MaxFontBytes);
  inflateEnd(&z);
  // Leaving the loop with Z_OK means that the size limit stopped it; any other code is an error
  // from inflate.
  if (rc != Z_STREAM_END) {
    error = bytes.size() > MaxFontBytes ? "too large for a console font" : "damaged gzip data";
    return false;
  }
  return true;
}

// Adds in file order, duplicates included; Parse sorts once at the end.
void Add(ConsoleFont& font, char32_t c, int glyph) { font.unicode.push_back({c, glyph}); }

// PSF 1: 16-bit little-endian characters per glyph, 0xFFFE starts a
// sequence (skipped), 0xFFFF ends the glyph's entry.
void ReadPsf1Table(const uint8_t* p, size_t n, ConsoleFont& font) {
  int glyph = 0;
  bool inSequence = false;
  // Stops at the last glyph even if more data follows, and ignores an odd byte at the end. The
  // units 0x0041, 0x0391, 0xFFFF map both characters to glyph 0 and move on to glyph 1.
  for (size_t i = 0; i + 1 < n && glyph < font.glyphCount; i += 2) {
    unsigned v = p[i] | p[i + 1] << 8;
    if (v == 0xFFFF) {
      ++glyph;
      inSequence = false;
    } else if (v == 0xFFFE) {
      inSequence = true;
    } else if (!inSequence) {
      Add(font, v, glyph);
    }
  }
}

// PSF 2: UTF-8 characters per glyph, 0xFE starts a sequence, 0xFF ends it.
void ReadPsf2Table(const uint8_t* p, size_t n, ConsoleFont& font) {
  int glyph = 0;
  bool inSequence = false;
  size_t i = 0;
  while (i < n && glyph < font.glyphCount) {
    // 0xFF and 0xFE never occur in UTF-8, so they can be tested before decoding.
    if (p[i] == 0xFF) {
      ++glyph;
      inSequence = false;
      ++i;
      continue;
    }
    if (p[i] == 0xFE) {
      inSequence = true;
      ++i;
      continue;
    }
    char32_t c;
    int used = DecodeUtf8(p + i, n - i, c);
    // Bytes that do not decode are passed over one at a time, so a damaged entry does not cost the
    // glyphs after it.
    if (used <= 0) {
      ++i;
      continue;
    }
    if (!inSequence) Add(font, c, glyph);
    i += static_cast<size_t>(used);
  }
}

bool Parse(const std::vector<uint8_t>& b, ConsoleFont& font, std::string& error) {
  size_t glyphsAt = 0, tableAt = 0;
  bool psf1 = b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04;
  // 32 bytes cover all the header fields read below, the last of which starts at offset 28.
  bool psf2 = b.size() >= 32 && Le32(b.data()) == 0x864AB572u;
  if (psf1) {
    uint8_t mode = b[2];
    font.width = 8;
    font.height = b[3];
    font.glyphCount = mode & 1 ? 512 : 256;
    font.bytesPerRow = 1;
    glyphsAt = 4;
    if (!(mode & 6)) {
      error = "the font has no Unicode table";
      return false;
    }
  } else if (psf2) {
    uint32_t headerSize = Le32(&b[8]), flags = Le32(&b[12]), count = Le32(&b[16]);
    uint32_t charSize = Le32(&b[20]), height = Le32(&b[24]), width = Le32(&b[28]);
    // Rows are whole bytes: a width of 12 takes (12 + 7) / 8 = 2, so 12 x 24 glyphs must have a
    // charSize of 48. The upper bounds keep the bitmaps within 65536 * 64 * 8 bytes, which also
    // fits the int arithmetic in Pixel.
    if (width == 0 || width > 64 || height == 0 || height > 64 || count == 0 || count > 65536 ||
        headerSize < 32 || headerSize > b.size() || charSize != (width + 7) / 8 * height) {
      error = "not a console font (a PSF 2 header that makes no sense)";
      return false;
    }
    if (!(flags & 1)) {
      error = "the font has no Unicode table";
      return false;
    }
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    font.glyphCount = static_cast<int>(count);
    font.bytesPerRow = static_cast<int>((width + 7) / 8);
    glyphsAt = headerSize;
  } else {
    error = "not a console font (no PSF magic)";
    return false;
  }
  // Only PSF 1 can get here with height 0, as its height byte is taken unchecked.
  if (font.height == 0) {
    error = "not a console font (glyphs of no height)";
    return false;
  }
  // For a PSF 1 font with 256 glyphs of height 16 this is 4096 bytes, so its table starts at 4100.
  size_t glyphBytes = static_cast<size_t>(font.glyphCount) * font.height * font.bytesPerRow;
  if (b.size() < glyphsAt + glyphBytes) {
    error = "not a console font (it ends inside its glyphs)";
    return false;
  }
  font.bitmaps.assign(b.begin() + static_cast<long>(glyphsAt),
                      b.begin() + static_cast<long>(glyphsAt + glyphBytes));
  tableAt = glyphsAt + glyphBytes;
  if (psf1)
    ReadPsf1Table(b.data() + tableAt, b.size() - tableAt, font);
  else
    ReadPsf2Table(b.data() + tableAt, b.size() - tableAt, font);
  // The first glyph listed for a character is the one the console uses.
  std::stable_sort(font.unicode.begin(), font.unicode.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  return true;
}

}  // namespace

// lower_bound finds the first of equal characters, which is the lowest glyph number because the
// sort was stable.
int ConsoleFont::GlyphFor(char32_t c) const {
  auto it =
      std::lower_bound(unicode.begin(), unicode.end(), c,
                       [](const std::pair<char32_t, int>& e, char32_t v) { return e.first < v; });
  return it != unicode.end() && it->first == c ? it->second : -1;
}

bool ConsoleFontFromBytes(const std::vector<uint8_t>& raw, ConsoleFont& font, std::string& error) {
  // Clears what an earlier load left, since the table is only ever appended to.
  font = {};
  if (raw.size() < 2 || raw[0] != 0x1F || raw[1] != 0x8B) return Parse(raw, font, error);
  std::vector<uint8_t> bytes;
  return Inflate(raw, bytes, error) && Parse(bytes, font, error);
}

bool LoadConsoleFont(const std::string& path, ConsoleFont& font, std::string& error) {
  std::vector<uint8_t> raw;
  if (!ReadWholeFile(path, raw, error, MaxFontBytes)) return false;
  return ConsoleFontFromBytes(raw, font, error);
}

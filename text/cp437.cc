/*
 * Converts single characters and whole strings between CP437 bytes and UTF-8, with Cp437Glyphs as
 * the one mapping in both directions. On the way out, each code is looked up in the table by index
 * and the glyph goes through EncodeUtf8. On the way in, DecodeUtf8 takes one character at a time
 * and Cp437FromUnicode searches the table for it. The functions allocate nothing and keep no
 * state: they write to the caller's buffer within its capacity, and they differ in whether text
 * that does not fit or does not map is refused, cut or replaced.
 */
#include "text/cp437.h"

#include <cstring>

// Indexed by the CP437 code, so the order of the entries is the mapping itself. Every entry lies
// below U+10000, so a glyph takes at most three bytes of UTF-8.
const char32_t Cp437Glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII is answered without the table, so a control character such as 0x07 maps to itself whatever
// `glyphs` says. The rest is a linear search: U+00E9 is found at 0x82 either way, while U+00A7
// stands at 0x15 and is found only with `glyphs`.
int Cp437FromUnicode(char32_t c, bool glyphs) {
  if (c < 0x80) return static_cast<int>(c);
  // A reverse table would cost 256 KB for a few lookups per key or name.
  for (int i = glyphs ? 1 : 0x80; i < 256; ++i)
    if (Cp437Glyphs[i] == c) return i;
  return -1;
}

// Writes from out[0] on, with no terminator, so out needs room for four bytes. U+2502, for one,
// becomes E2 94 82: the top four bits go into the lead byte and six into each byte after it.
int EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The lead byte sets the length, its share of the bits and the smallest value that length may
// carry; each following byte adds six bits. `c` is written only on success.
int DecodeUtf8(const uint8_t* in, size_t n, char32_t& c) {
  if (n == 0) return -1;
  uint8_t b = in[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  int len;
  char32_t value;
  char32_t min;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. Leads from F5 on
  // would pass U+10FFFF, and 80 to BF are continuation bytes, so those end in the 0 below as well.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    value = b & 0x1F;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    value = b & 0x0F;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    value = b & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    // Tested byte by byte, so a wrong byte that is present gives 0 even when the sequence is also
    // cut short; -1 means that all bytes so far fit the pattern.
    if (static_cast<size_t>(i) >= n) return -1;
    if ((in[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (in[i] & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 yields 0, below the minimum 0x800), values past the end of
  // Unicode, and surrogates such as ED A0 80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  c = value;
  return len;
}

// Codes below 0x80 go out unchanged, control codes included, not as their pictures; only those
// from 0x80 on use the table. On false, out may hold part of the path without a terminator.
bool Cp437PathToOs(const uint8_t* text, int count, char* out, size_t cap) {
  // Names are nearly always ASCII: a run of it is copied as it stands (a
  // name per file, so it counts).
  size_t used = 0;
  for (int i = 0; i < count;) {
    int run = i;
    while (run < count && text[run] < 0x80) ++run;
    size_t n = static_cast<size_t>(run - i);
    // The extra 1 keeps room for the terminator at every step.
    if (used + n + 1 > cap) return false;
    std::memcpy(out + used, text + i, n);
    used += n;
    i = run;
    // Past this point text[i] exists and is 0x80 or above; without the break, a path ending in
    // ASCII would read text[count].
    if (i == count) break;
    char piece[4];
    size_t k = static_cast<size_t>(EncodeUtf8(Cp437Glyphs[text[i++]], piece));
    if (used + k + 1 > cap) return false;
    std::memcpy(out + used, piece, k);
    used += k;
  }
  // Matters only when the loop did not run: an empty path with a cap of 0.
  if (used + 1 > cap) return false;
  out[used] = '\0';
  return true;
}

size_t Cp437ToDisplayText(const uint8_t* text, int count, char* out, size_t cap) {
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    char piece[4];
    int n = EncodeUtf8(Cp437Glyphs[text[i]], piece);
    // Checks the whole character before writing, so the output never ends inside a UTF-8 sequence.
    // A cap of three times count is enough for any text.
    if (used + static_cast<size_t>(n) > cap) break;
    for (int k = 0; k < n; ++k) out[used++] = piece[k];
  }
  return used;
}

// An empty name succeeds with length 0. On failure outLength is left alone, though out may already
// hold the first codes.
bool OsNameToCp437(const char* name, size_t n, uint8_t* out, int cap, int& outLength) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(name);
  int length = 0;
  size_t i = 0;
  while (i < n) {
    char32_t c;
    int used = DecodeUtf8(in + i, n - i, c);
    // A sequence cut off by the end of the name (-1) is as bad as an invalid one (0), since no
    // more bytes will come.
    if (used <= 0) return false;
    int code = Cp437FromUnicode(c, false);
    if (code < 0 || length >= cap) return false;
    out[length++] = static_cast<uint8_t>(code);
    i += static_cast<size_t>(used);
  }
  outLength = length;
  return true;
}

// Adds no terminator; the returned length is the only end mark.
int OsTextToCp437Lenient(const char* text, uint8_t* out, int cap) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  while (in[n] != 0) ++n;
  int length = 0;
  size_t i = 0;
  while (i < n && length < cap) {
    char32_t c = 0;
    int used = DecodeUtf8(in + i, n - i, c);
    int code = used > 0 ? Cp437FromUnicode(c, false) : -1;
    out[length++] = code < 0 ? '?' : static_cast<uint8_t>(code);
    // A bad byte is passed over alone, which keeps the loop moving: a cut E2 94 at the end gives
    // two '?', whereas a valid character outside the code page gives one for its whole sequence.
    i += used > 0 ? static_cast<size_t>(used) : 1;
  }
  return length;
}

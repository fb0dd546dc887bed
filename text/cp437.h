#pragma once
// Code page 437 at the edge of the system: the engine holds CP437 bytes,
// the OS and the terminal speak UTF-8.

#include <cstddef>
#include <cstdint>

// The glyph of every code as the screen shows it (0x00 shown blank).
extern const char32_t Cp437Glyphs[256];

// Code for a Unicode character, or -1. With `glyphs` the pictures of the
// control codes (U+263A for 0x01 ...) count too; without, only ASCII and
// 0x80-0xFF do, which is the mapping for names and paths.
int Cp437FromUnicode(char32_t c, bool glyphs);

// Appends the UTF-8 form of `c` to out; returns the number of bytes (1-4).
int EncodeUtf8(char32_t c, char* out);

// Decodes one UTF-8 sequence at in[0..n). Returns its length, or 0 when the
// bytes are not valid UTF-8 (then `c` is unset), or -1 when more bytes are
// needed to tell.
int DecodeUtf8(const uint8_t* in, size_t n, char32_t& c);

// CP437 name or path -> NUL-terminated UTF-8 for the OS; ASCII stays as it
// is. Returns false when `cap` is too small.
bool Cp437PathToOs(const uint8_t* text, int count, char* out, size_t cap);

// CP437 text -> UTF-8 for a line on standard output or error: every code
// as the screen shows it, the control codes as their pictures, so that no
// byte of it can move a cursor or retitle a window. Stops where the next
// character would not fit; returns the bytes written (no NUL).
size_t Cp437ToDisplayText(const uint8_t* text, int count, char* out, size_t cap);

// OS name (UTF-8) -> CP437. Returns false for a name that has no CP437
// form (bytes that are not UTF-8, characters outside the code page) or
// that is longer than `cap`.
bool OsNameToCp437(const char* name, size_t n, uint8_t* out, int cap, int& outLength);

// For messages only: OS text -> CP437 with '?' for whatever has no form.
// Returns the length written (at most `cap`).
int OsTextToCp437Lenient(const char* text, uint8_t* out, int cap);

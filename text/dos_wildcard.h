#pragma once
// The wildcard rule of ProbeFile and SearchDir names. Pure: the probes of
// every backend, and the tests, match with it.

#include <cstdint>

// The wildcard rule, on CP437 names: '?' is any one character, '*' any run
// of characters (dots too, or none); a pattern ending in ".*" also matches
// without that ending, so "*.*" matches every name; ASCII letters match in
// either case. A name beginning with '.' matches only a pattern that does.
bool DosNameMatches(const uint8_t* pattern, int patternLength, const uint8_t* name, int nameLength);

// What every name that the pattern matches begins with, ASCII letters in
// capitals: the pattern's first character when that is ASCII and no
// wildcard, else -1. Lets a probe pass over most names at their first byte.
int DosPatternLead(const uint8_t* pattern, int length);

// The case the rule ignores: ASCII letters in capitals, every other code as
// it is.
constexpr uint8_t DosUpperCase(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

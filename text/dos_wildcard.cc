// The wildcard rule of the probes, on CP437 names; pure, for every backend.

#include "text/dos_wildcard.h"

namespace {

// Matches greedily and remembers only the latest '*' and the name position it has reached.
bool Glob(const uint8_t* p, int pn, const uint8_t* s, int sn) {
  int pi = 0, si = 0, star = -1, mark = 0;
  while (si < sn) {
    if (pi < pn && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < pn && (p[pi] == '?' || DosUpperCase(p[pi]) == DosUpperCase(s[si]))) {
      ++pi;
      ++si;
    } else if (star >= 0) {
      // On a mismatch the star takes one more character and matching resumes behind it. "*AB" on
      // "AAB" fails at the second A, then succeeds with the star holding the first.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pn && p[pi] == '*') ++pi;
  return pi == pn;
}

}  // namespace

int DosPatternLead(const uint8_t* pattern, int length) {
  if (length <= 0 || pattern[0] == '*' || pattern[0] == '?' || pattern[0] >= 0x80) return -1;
  return DosUpperCase(pattern[0]);
}

bool DosNameMatches(const uint8_t* pattern, int patternLength, const uint8_t* name,
                    int nameLength) {
  if (patternLength <= 0 || nameLength <= 0) return false;
  if (name[0] == '.' && pattern[0] != '.') return false;
  if (Glob(pattern, patternLength, name, nameLength)) return true;
  // "*.*" on "README" fails above for want of a dot; cut to "*", it matches.
  return patternLength >= 2 && pattern[patternLength - 2] == '.' &&
         pattern[patternLength - 1] == '*' && Glob(pattern, patternLength - 2, name, nameLength);
}

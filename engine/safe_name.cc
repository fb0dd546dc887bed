/*
 * Judges a stored name by its steps between slashes, once empty names, zero bytes and a leading
 * '/' are ruled out. The first test that fails decides the reason returned.
 */
#include "engine/safe_name.h"

const char* UnsafeNameText(const uint8_t* name, int length) {
  if (length <= 0) return "the name is empty";
  for (int i = 0; i < length; ++i)
    if (name[i] == 0) return "the name contains a zero byte";
  if (name[0] == '/') return "the name is an absolute path";
  int start = 0;  // of the current step
  for (int i = 0; i < length; ++i) {
    if (name[i] != '/') continue;
    // Only a step of exactly two dots counts: "a/../b" is refused at i = 4 with start = 2, while
    // "a..b/c" passes.
    if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
      return "the name leads out of the directory (\"..\")";
    start = i + 1;
  }
  // The last step: "..", nothing, or "."
  int last = length - start;
  if (last == 2 && name[start] == '.' && name[start + 1] == '.')
    return "the name leads out of the directory (\"..\")";
  if (last == 0 || (last == 1 && name[start] == '.'))
    return "the name names a directory, not a file";
  return nullptr;
}

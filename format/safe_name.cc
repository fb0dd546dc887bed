#include "format/safe_name.h"

namespace {

bool IsDotDot(const uint8_t* step, int length) {
  return length == 2 && step[0] == '.' && step[1] == '.';
}

}  // namespace

const char* LeavingNameText(const uint8_t* name, int length) {
  if (length > 0 && name[0] == '/') return "the name is an absolute path";
  int start = 0;  // of the current step
  for (int i = 0; i <= length; ++i) {
    if (i < length && name[i] != '/') continue;
    if (IsDotDot(name + start, i - start)) return "the name leads out of the directory (\"..\")";
    start = i + 1;
  }
  return nullptr;
}

const char* UnsafeNameText(const uint8_t* name, int length) {
  if (length <= 0) return "the name is empty";
  for (int i = 0; i < length; ++i)
    if (name[i] == 0) return "the name contains a zero byte";
  if (const char* why = LeavingNameText(name, length)) return why;
  // The last step: nothing, or "."
  int start = length;
  while (start > 0 && name[start - 1] != '/') --start;
  int last = length - start;
  if (last == 0 || (last == 1 && name[start] == '.'))
    return "the name names a directory, not a file";
  return nullptr;
}

#include "text/text_rows.h"

uint32_t NextTextRow(const uint8_t* text, uint32_t size, uint32_t at, uint32_t width,
                     uint32_t& length) {
  uint32_t end = at;
  while (end < size && text[end] != '\n' && end - at < width) ++end;
  if (end == size || text[end] == '\n') {
    length = end - at;
    return end == size ? size : end + 1;
  }
  // The line goes on past the width: the row ends at its last blank, unless
  // it is one word.
  uint32_t next = end;
  if (text[end] != ' ') {
    uint32_t blank = end;
    while (blank > at && text[blank - 1] != ' ') --blank;
    uint32_t kept = blank > at ? blank - 1 : at;
    while (kept > at && text[kept - 1] == ' ') --kept;
    // Blanks that only indent the line give no row of their own.
    if (kept > at) end = next = blank - 1;
  }
  while (end > at && text[end - 1] == ' ') --end;
  length = end - at;
  while (next < size && text[next] == ' ') ++next;
  // A break just before the line's end leaves no empty row behind.
  if (next < size && text[next] == '\n') ++next;
  return next;
}

uint32_t CountTextRows(const uint8_t* text, uint32_t size, uint32_t width) {
  uint32_t rows = 0, at = 0, length = 0;
  do {
    at = NextTextRow(text, size, at, width, length);
    ++rows;
  } while (at < size);
  return rows;
}

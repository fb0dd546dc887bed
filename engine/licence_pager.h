#pragma once
// The full-screen pager of a licence: the text to read (CP437, LF between
// its lines) on rows 0 to 23 in the installer's normal colours, long lines
// broken as a reader expects, and on row 24 how to answer. Up and Down move
// a row, PgUp and PgDn (and Space) a page, Home and End to either end.
// Enter or y accepts, and the screen that was there is back; Esc, Ctrl-C or
// n declines: "Installation aborted!", exit status 2. Keys typed before the
// page is on the screen are dropped: an Enter typed ahead would accept a
// text nobody saw.

#include <cstdint>

void PageLicence(const uint8_t* text, uint32_t size);
// While the pager waits for a key: for the tool's pictures, which name it.
bool PagingLicence();

#pragma once
// A text of lines (CP437, LF between them) as a reader sees it on a screen
// of `width` columns: a line longer than that is broken after its last
// blank that fits, and only a word longer than the width is cut.

#include <cstdint>

// The row that starts at `at`: its `length`, and where the next row starts
// (`size` after the last). The blanks at a break are no part of either row.
uint32_t NextTextRow(const uint8_t* text, uint32_t size, uint32_t at, uint32_t width,
                     uint32_t& length);

// How many rows the whole text takes (an empty text: one, empty).
uint32_t CountTextRows(const uint8_t* text, uint32_t size, uint32_t width);

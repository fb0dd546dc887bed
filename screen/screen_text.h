#pragma once
// The screen as plain text: what `zendrak sim` prints of the final screen.
// Pure, like the renderer beside it.

#include <cstddef>

#include "screen/text_screen.h"

// One line per row in UTF-8, the glyphs as the screen shows them, trailing
// blanks trimmed; `withCells` adds the cursor and every cell's attribute in
// hex, a row per line. Cut where `cap` (at least 1) ends; NUL-terminated.
void FormatScreenText(const TextScreen& screen, bool withCells, char* out, size_t cap);

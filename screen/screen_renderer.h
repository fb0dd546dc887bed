#pragma once
// TextScreen -> terminal bytes. Pure: it knows what the terminal shows (the
// shadow) and produces only what differs, into the caller's buffer.
//
// Output: cursor positioning (CSI row;col H), SGR with the PC colours in
// ANSI order, CP437 glyphs as UTF-8. Expects autowrap off, so the bottom
// right cell can be written without scrolling.

#include <cstddef>
#include <cstdint>

#include "screen/text_screen.h"

struct ScreenRenderer {
  TextScreen shown;   // what the terminal shows, once `sent`
  bool sent = false;  // every cell of `shown` has reached the terminal
  int attr = -1;      // attribute whose SGR is in effect, -1 unknown
  int column = -1;    // terminal cursor, -1 unknown
  int row = -1;
};

// The most bytes one call can produce: the cursor hidden, every cell with
// its own position and colour, then the cursor placed and shown.
constexpr size_t RenderBufferSize = ScreenColumns * ScreenRows * 24 + 32;

// Writes the bytes that turn `renderer.shown` into `screen` and updates the
// renderer. With `full`, or before everything was sent once, every cell is
// drawn. The cursor is hidden while cells are drawn and shown afterwards
// where the screen's cursor is. Returns the byte count; 0 when nothing
// changed.
size_t RenderScreen(ScreenRenderer& renderer, const TextScreen& screen, bool full,
                    char out[RenderBufferSize]);

// Someone else wrote to the terminal: the colour and cursor are unknown; the
// cells are taken as still shown.
inline void RendererForgetTerminal(ScreenRenderer& renderer) {
  renderer.attr = renderer.column = renderer.row = -1;
}

// The terminal's cells are lost (a launched program, a resize): the next
// call draws every cell.
inline void RendererForgetScreen(ScreenRenderer& renderer) {
  RendererForgetTerminal(renderer);
  renderer.sent = false;
}

// The SGR sequence of a PC attribute ("\x1b[0;...m"); returns its length.
size_t AttributeSgr(uint8_t attr, char* out);

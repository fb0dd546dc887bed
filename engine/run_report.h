#pragma once
// The lines a run writes instead of, or beside, a screen: the unattended
// run's report of what it installs, finds and starts, and its stop.

#include <cstdint>

#include "text/short_str.h"

// One line of the report, gathered in a static buffer: plain text, and
// CP437 text as the screen would show it.
void LineText(const char* text);
void LineCp437(const uint8_t* text, int count);
template <int N>
void LineCp437(const ShortStr<N>& text) {
  LineCp437(text.chars, text.length);
}
// Sends the line on standard output, where the run reports lines (not
// --quiet); else drops it.
void SendLine();
// Sends the line on standard error, quiet or not.
void SendErrorLine();

// Unattended on a terminal: one line on standard error that shows how far
// the files are, `percent` of their bytes, rewritten in place. Every other
// line on standard error, and on standard output where that is the
// terminal too, erases it first (and a line on standard output draws it
// again behind itself).
void ShowProgressLine(uint32_t percent);
// At the run's end: the line goes, as if it had never been.
void EraseProgressLine();

#pragma once
// The unattended run: its settings from the command line, and the lines it
// reports instead of drawing screens.

#include <cstdint>

#include "text/short_str.h"

// Puts `installer` into the unattended run. `target` (in the OS's
// encoding; null for none) is the directory of --target, the target of the
// whole run, a leading "~" expanded as the path editor expands it. False,
// with a one-line reason in `why` and nothing changed, when it cannot be
// the target directory.
bool SetUnattendedRun(const char* target, bool noExec, bool quiet, const char*& why);

// The line for a search's find, taken as Enter would take it (no --target):
// the directory and where the file named `file` was found there, by the
// check of the current directory or by the walk of the roots.
void ReportFind(const uint8_t* file, int length, bool inCurrentDir);
template <int N>
void ReportFind(const ShortStr<N>& file, bool inCurrentDir) {
  ReportFind(file.chars, file.length, inCurrentDir);
}

// One line of the report, gathered in a static buffer: plain text, and
// CP437 text as the screen would show it.
void LineText(const char* text);
void LineCp437(const uint8_t* text, int count);
template <int N>
void LineCp437(const ShortStr<N>& text) {
  LineCp437(text.chars, text.length);
}
// Sends the line on standard output, unless the run is quiet.
void SendLine();
// Sends the line on standard error, quiet or not.
void SendErrorLine();

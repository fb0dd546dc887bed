#pragma once
// The ways a run stops before its end. Each shows its message through
// StopRun and ends the process with installer.stopStatus.

#include <cstdint>

#include "format/problems.h"
#include "text/short_str.h"

// Shows `message` and the stop's reason (stopReason) as FatalStop shows
// them, or without a terminal as one line on standard error (": " and the
// reason behind it), and ends the process with stopStatus.
[[noreturn]] void StopRun();

// Ends the run with "Installation aborted!".
[[noreturn]] void AbortInstall();
// Ends the run with "File " + installerPath + " is corrupt!"; when only
// reading, with the problem and its place instead, as zendrak check names
// them.
[[noreturn]] void ReportCorrupt(const Problem& problem);

// Ends the run with "ERROR! Can't write file " + path, and beside it the
// system's reason (`reason`, from platform/error_text.h; null for none).
[[noreturn]] void StopCantWrite(const ShortStr<255>& path, const char* reason);

// Ends the run through StopRun with prefix + text + suffix in `message`
// (cut at 255). `text` may be `message` itself.
[[noreturn]] void StopWith(const char* prefix, const uint8_t* text = nullptr, int length = 0,
                           const char* suffix = "");
template <int N>
[[noreturn]] void StopWith(const char* prefix, const ShortStr<N>& text, const char* suffix = "") {
  StopWith(prefix, text.chars, text.length, suffix);
}

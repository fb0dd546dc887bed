/*
 * Draws a job's progress on one terminal line, overwrites it at intervals and erases it on Finish
 * or destruction.
 */
#include "tools/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr double QuietSeconds = 0.5;    // shorter jobs show nothing
constexpr double BetweenUpdates = 0.1;  // seconds

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

ProgressLine::ProgressLine(const std::string& label, Clock::time_point start)
    : label_(label), terminal_(isatty(2)), start_(start), last_(start_) {}

ProgressLine::~ProgressLine() { Finish(); }

std::string ProgressLine::Format(const std::string& label, uint64_t done, uint64_t total,
                                 double seconds) {
  char text[128];
  double mb = 1e6;
  // Megabytes are 10^6 bytes: 12500000 done in 0.5 seconds gives 25.0 MB/s. Zero seconds shows a
  // rate of 0.0 instead of dividing.
  std::snprintf(text, sizeof text, "%s: %.1f of %.1f MB, %.1f MB/s", label.c_str(), done / mb,
                total / mb, seconds > 0 ? done / mb / seconds : 0.0);
  return text;
}

void ProgressLine::UpdateAt(uint64_t done, uint64_t total, Clock::time_point now) {
  if (!terminal_) return;
  // The second limit counts only once a line is shown, so the first one appears at the first call
  // past the quiet time.
  if (Seconds(now - start_) < QuietSeconds || (shown_ && Seconds(now - last_) < BetweenUpdates))
    return;
  last_ = now;
  shown_ = true;
  // The escape clears what a longer previous text leaves behind.
  std::fprintf(stderr, "\r%s\x1b[K", Format(label_, done, total, Seconds(now - start_)).c_str());
  std::fflush(stderr);
}

void ProgressLine::Finish() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

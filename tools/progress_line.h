#pragma once
// The progress of a long job on standard error, on one line that is
// written over: only when standard error is a terminal, and only once the
// job has run for a while, so that short jobs and logs stay clean.

#include <chrono>
#include <cstdint>
#include <string>

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressLine(const std::string& label, Clock::time_point start = Clock::now());
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // "LABEL: 12.5 of 80.0 MB, 41.3 MB/s"
  void Update(uint64_t done, uint64_t total) { UpdateAt(done, total, Clock::now()); }
  // The same at a given moment (a test's clock).
  void UpdateAt(uint64_t done, uint64_t total, Clock::time_point now);
  // Takes the line away again.
  void Finish();

  // The text of one update, for a job that has run `seconds`.
  static std::string Format(const std::string& label, uint64_t done, uint64_t total,
                            double seconds);

 private:
  std::string label_;
  bool terminal_;
  bool shown_ = false;
  Clock::time_point start_, last_;
};

#pragma once
// What a build tells as it goes, in one wording for the planner and the
// emitter: its error and warnings, each naming the script and a place in
// it, and the progress of the source bytes read.

#include <cstdint>
#include <string>

#include "tools/build_options.h"
#include "tools/script.h"

struct BuildReport {
  const std::string& scriptPath;
  const BuildProgress& progress;
  BuildResult& result;
  uint64_t done = 0, total = 0;  // source bytes, read and planned

  // Always false, for `return report.Error(...)`. A position of line 0
  // names the script alone.
  bool Error(const ScriptPos& pos, const std::string& text);
  void Warn(const ScriptPos& pos, const std::string& text);
  void Progress() const;
};

// "cannot read "WRITTEN" (FULL): ", FULL where the path was looked for when
// that differs from what the script wrote (relative paths start at the
// script, not at the current directory); the reason follows.
std::string CannotRead(const std::string& written, const std::string& tried);

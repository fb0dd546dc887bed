#pragma once
// What a build is asked to make and what it gives back; shared by the
// planner, the emitter and their callers.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Told the bytes of source files read so far and in all, as they are read.
using BuildProgress = std::function<void(uint64_t done, uint64_t total)>;

struct BuildOptions {
  bool plain = false;  // no manifest: the record format alone
  // SOURCE_DATE_EPOCH: stamps taken from modification times are no later.
  bool clampStamps = false;
  time_t sourceDateEpoch = 0;
  BuildProgress progress;
};

struct BuildResult {
  bool ok = false;
  std::string error;                  // one line, naming the script and place
  std::vector<std::string> warnings;  // the same form
  std::vector<uint8_t> installer;     // BuildInstaller only: the stub, the records, the trailer
  uint64_t size = 0;
  int recordCount = 0;
  int directoryCount = 0;  // in the manifest
  int linkCount = 0;
  std::vector<std::string> sources;  // what was read, as BuildPlan::sources has it
};

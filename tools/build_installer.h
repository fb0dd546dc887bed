#pragma once
// `zendrak build`: a script and the files it names become an installer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BuildResult {
  bool ok = false;
  std::string error;                  // one line, naming the script and place
  std::vector<std::string> warnings;  // the same form
  std::vector<uint8_t> installer;     // the stub, the records, the trailer
  int recordCount = 0;
};

// Told the bytes of source files read so far and in all, after each one.
using BuildProgress = std::function<void(uint64_t done, uint64_t total)>;

// `scriptPath` names the script in messages and is where relative paths
// start; `source` is its text.
BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub, const BuildProgress& progress = {});

#pragma once
// `zendrak build`: a script and the files it names become an installer.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tools/installer_output.h"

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
};

// `scriptPath` names the script in messages and is where relative paths
// start; `source` is its text. Everything is checked before the first byte
// of output; a file is read, compressed and written piece by piece.
BuildResult BuildInstallerTo(const std::string& scriptPath, const std::string& source,
                             const std::vector<uint8_t>& stub, const BuildOptions& options,
                             InstallerOutput& out);
// The same, in memory.
BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub, const BuildOptions& options = {});

// SOURCE_DATE_EPOCH, as the reproducible-builds convention has it: null or
// empty leaves the stamps alone; anything but decimal seconds is an error.
bool ReadSourceDateEpoch(const char* value, BuildOptions& options, std::string& error);

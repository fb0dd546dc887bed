#pragma once
// `zendrak build`: a script and the files it names become an installer.
// The script is parsed (script.h), planned (build_plan.h) and written
// (build_emit.h).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/build_options.h"
#include "tools/installer_output.h"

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

#pragma once
// `zendrak build SCRIPT -o INSTALLER`, and the same build for preview.

#include <string>

#include "tools/command_args.h"

// The exit code: 0 done, 1 failed, 2 misused.
int RunBuildCommand(const CommandArgs& args);

struct BuildResult;
// Reads the script and the stub (--stub, or where ReadStub looks) and
// builds; warnings and the error go to standard error.
bool BuildScriptFile(const std::string& script, const std::string& stubPath, BuildResult& result);

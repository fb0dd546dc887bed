#pragma once
// The subcommands of `zendrak` that make and inspect installers. Each
// returns the exit code: 0 done, 1 failed, 2 misused.

#include <string>

#include "tools/command_line.h"

int RunBuildCommand(const CommandArgs& args);
int RunListCommand(const CommandArgs& args);
int RunCheckCommand(const CommandArgs& args);
int RunExtractCommand(const CommandArgs& args);

struct BuildResult;
// Reads the script and the stub (--stub, or where ReadStub looks) and
// builds; warnings and the error go to standard error.
bool BuildScriptFile(const std::string& script, const std::string& stubPath, BuildResult& result);

// "not a Zendrak installer", with a hint when `path` looks like a script.
std::string NotAnInstaller(const std::string& path);

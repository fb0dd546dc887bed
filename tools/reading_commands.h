#pragma once
// The subcommands of `zendrak` that read an installer: list, check and
// extract. Each returns the exit code: 0 done, 1 failed, 2 misused.

#include <string>

#include "tools/command_line.h"

int RunListCommand(const CommandArgs& args);
int RunCheckCommand(const CommandArgs& args);
int RunExtractCommand(const CommandArgs& args);

// "not a Zendrak installer", with a hint when `path` looks like a script.
std::string NotAnInstaller(const std::string& path);

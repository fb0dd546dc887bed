#pragma once
// The subcommands of `zendrak` that read an installer: list, check and
// extract. Each returns the exit code: 0 done, 1 failed, 2 misused.

#include <string>

#include "tools/command_line.h"
#include "tools/file_util.h"

int RunListCommand(const CommandArgs& args);
int RunCheckCommand(const CommandArgs& args);
int RunExtractCommand(const CommandArgs& args);

// Maps the file the command reads; "FILE: cannot read: why" on standard
// error when it cannot.
bool ReadInstaller(const std::string& path, MappedFile& bytes);

// "not a Zendrak installer", with a hint when `path` looks like a script.
std::string NotAnInstaller(const std::string& path);

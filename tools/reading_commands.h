#pragma once
// The subcommands of `zendrak` that read an installer: list, check and
// extract. Each returns the exit code: 0 done, 1 failed, 2 misused.

#include <string>

#include "tools/command_args.h"
#include "tools/installer_bytes.h"

int RunListCommand(const CommandArgs& args);
int RunCheckCommand(const CommandArgs& args);
int RunExtractCommand(const CommandArgs& args);

// Opens the file the command reads; "FILE: cannot read: why" on standard
// error when it cannot.
bool OpenInstaller(const std::string& path, FileBytes& bytes);
// Whether the file carries a payload; when its bytes cannot be read, that
// is said on standard error.
bool CarriesPayloadOrSays(const std::string& path, FileBytes& bytes);

// "not a Zendrak installer", with a hint when `path` looks like a script.
std::string NotAnInstaller(const std::string& path);

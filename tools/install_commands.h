#pragma once
// `zendrak verify-install DIR` and `zendrak uninstall DIR [NAME]`: what an
// installer put into DIR, from its install log alone (DIR/.zendrak/NAME.log,
// engine/installed_files.h), checked or taken away. Each returns the exit
// code: 0 all as installed (or all of it gone), 1 otherwise, 2 misused.

#include "tools/command_args.h"

int RunVerifyInstallCommand(const CommandArgs& args);
int RunUninstallCommand(const CommandArgs& args);

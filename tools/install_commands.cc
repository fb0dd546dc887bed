/*
 * Turns the arguments of the two commands into one InstalledCheck, which differs between them only
 * in `uninstall`, and returns what CheckInstalled returns.
 */
#include "tools/install_commands.h"

#include <cstdio>

#include "engine/installed_files.h"

namespace {

int Run(const CommandArgs& args, bool uninstall) {
  InstalledCheck c;
  // These pointers borrow from `args`, which outlives the call below.
  c.osTarget = args.positional.c_str();
  c.logName = args.second.empty() ? nullptr : args.second.c_str();
  c.uninstall = uninstall;
  c.planOnly = args.Has("plan");
  c.json = args.Has("json");
  if (c.json && !c.planOnly) return Misuse(*args.command, "--json goes with --plan");
  std::fflush(stdout);
  return CheckInstalled(c);
}

}  // namespace

int RunVerifyInstallCommand(const CommandArgs& args) { return Run(args, false); }

int RunUninstallCommand(const CommandArgs& args) { return Run(args, true); }

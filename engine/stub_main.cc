// The installer stub's entry: its options, then the run.

#include <cstring>

#include "engine/driver.h"
#include "engine/exit_status.h"
#include "engine/installer_options.h"
#include "engine/run_options.h"
#include "platform/child_program.h"
#include "platform/local_zone.h"
#include "platform/own_process.h"

namespace {

// The platform's writers take a length, so the text is measured here and its closing zero is not
// sent.
void Write(void (*write)(const char*, size_t), const char* text) { write(text, std::strlen(text)); }

// Set at the start of main, before the first place that can call Refuse, because Refuse puts it in
// front of the message.
const char* program = "";

// Gives back the exit status instead of ending the process, so that main can return it directly.
// With a program name of "setup" and not enough memory the line is "setup: Not enough memory".
int Refuse(const char* text) {
  Write(PlatformWriteStderr, program);
  Write(PlatformWriteStderr, ": ");
  Write(PlatformWriteStderr, text);
  Write(PlatformWriteStderr, "\n");
  return ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else, so that nothing is read while records run.
  PlatformReadLocalZone();
  // Has to come before the options are parsed: a parsing error is already reported under this
  // name.
  program = InstallerName(argc, argv);
  InstallerOptions options;
  char error[512];
  if (!ParseInstallerOptions(argc, argv, options, error, sizeof error)) return Refuse(error);
  switch (options.action) {
    case InstallerAction::Help:
      Write(PlatformWriteStdout, "Usage: ");
      Write(PlatformWriteStdout, program);
      Write(PlatformWriteStdout, " [OPTION]... [-- ARG...]\n");
      Write(PlatformWriteStdout, InstallerHelp);
      return ExitDone;
    case InstallerAction::Version:
      // Only the first part of the answer. The run still goes on to RunInstaller, since the
      // payload has to be read before its record count can be shown.
      Write(PlatformWriteStdout, InstallerVersion);
      runOptions.mode = RunMode::Version;
      break;
    case InstallerAction::List:
      runOptions.mode = RunMode::List;
      break;
    case InstallerAction::Check:
      runOptions.mode = RunMode::Check;
      break;
    case InstallerAction::Extract:
      runOptions.mode = RunMode::Extract;
      runOptions.extractDir = options.extractDir;
      break;
    case InstallerAction::License:
      runOptions.mode = RunMode::License;
      break;
    case InstallerAction::Run:
      // Done before the run starts, so that a failure is still an ordinary refusal with nothing
      // begun.
      if (!PlatformAppendProgramArguments(options.programArgs, options.programArgCount))
        return Refuse("Not enough memory");
      break;
    // These set no mode here; the chain below picks it, because they also need the settings of
    // SetUnattendedRun.
    case InstallerAction::Plan:
    case InstallerAction::Verify:
    case InstallerAction::Uninstall:
    case InstallerAction::PlanUninstall:
      break;
  }
  // The unattended option is tested first and so wins over the action. Actions handled completely
  // in the switch, such as List, come out as Interactive here unless that option is set, and keep
  // the mode they were given above.
  RunMode mode = options.unattended                                 ? RunMode::Unattended
                 : options.action == InstallerAction::Plan          ? RunMode::Plan
                 : options.action == InstallerAction::Verify        ? RunMode::Verify
                 : options.action == InstallerAction::Uninstall     ? RunMode::Uninstall
                 : options.action == InstallerAction::PlanUninstall ? RunMode::Uninstall
                                                                    : RunMode::Interactive;
  if (mode != RunMode::Interactive) {
    const char* why = "";
    // Plan, Verify and Uninstall pass through here too: installer.runMode becomes Unattended for
    // all of them, and runOptions.mode tells them apart. It comes first because a refused target
    // must end the run before any of these options are set.
    if (!SetUnattendedRun(options.target, options.noExec, options.quiet, why)) return Refuse(why);
    runOptions.mode = mode;
    runOptions.json = options.json;
    // Both uninstall actions share RunMode::Uninstall; this flag is the only difference passed on.
    runOptions.planOnly = options.action == InstallerAction::PlanUninstall;
    runOptions.accept = options.accept;
  }
  RunInstaller();
}

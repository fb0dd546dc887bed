// RunProgram records: the command run in the target directory, and back.

#include "engine/program_launch.h"
#include "console/text_console.h"
#include "engine/install_plan.h"
#include "engine/install_record.h"
#include "engine/installer_state.h"
#include "engine/run_report.h"
#include "engine/stops.h"
#include "platform/child_program.h"
#include "platform/terminal.h"

namespace {

// Unattended: one line per program, said before it starts, so that its
// output follows the line.
void ReportProgram(const char* what, const char* note) {
  LineText(what);
  LineCp437(installer.message);
  LineText(" in ");
  if (installer.targetDir.Empty())
    LineText(".");
  else
    LineCp437(installer.targetDir);
  LineText(note);
  SendLine();
}

}  // namespace

void LaunchProgram() {
  if (OnlyReading()) return;
  if (Planning()) {
    PlanProgram();
    return;
  }
  if (!StartsPrograms()) {
    ReportProgram("not started: ", " (--noexec)");
    return;
  }
  // A program may take long, or end the installer: the log says first what
  // was installed before it.
  WriteInstallRecord();
  PlatformSavedDir saved;
  PlatformSaveCwd(saved);

  // The current directory is where the files of an empty targetDir went:
  // the process holds it, whatever happens to its path.
  if (!installer.targetDir.Empty() &&
      !PlatformEnterTargetDir(installer.targetDir.chars, installer.targetDir.length)) {
    PlatformForgetCwd(saved);
    // Only a trailing slash is dropped; "/" stays "/".
    decltype(installer.targetDir) dir;
    dir.Assign(installer.targetDir);
    if (dir.length > 1 && dir.chars[dir.length - 1] == '/') --dir.length;
    StopWith("ERROR! Directory ", dir, " does not exist");
  }

  const ShortStr<255>& command = installer.message;
  int nameLength = 0;
  while (nameLength < command.length && command.chars[nameLength] != ' ') ++nameLength;
  int paramStart = nameLength < command.length ? nameLength + 1 : nameLength;

  if (Unattended()) {
    ReportProgram("starting ", "");
    // The program's own lines would run on behind it.
    EraseProgressLine();
  }
  PlatformReleaseTerminal();
  bool started = PlatformRunProgram(command.chars, nameLength, command.chars + paramStart,
                                    command.length - paramStart);
  PlatformReacquireTerminal();
  PlatformRestoreCwd(saved);

  if (!started) StopWith("ERROR! Can't execute ", command);
}

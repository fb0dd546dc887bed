// The ways a run stops before its end: the user's abort, a damaged
// installer, and every other error, each through FatalStop.

#include "engine/stops.h"

#include "console/text_console.h"
#include "engine/installer_state.h"
#include "engine/run_report.h"
#include "engine/walk_report.h"
#include "platform/own_process.h"
#include "text/cp437.h"

void StopRun() {
  if (installer.beforeStop != nullptr) installer.beforeStop();
  // As the stop's screen leaves the attribute.
  installer.textAttr = NormalAttr;
  const char* reason = installer.stopReason;
  if (Unattended()) {
    LineCp437(installer.message);
    if (reason != nullptr) {
      LineText(": ");
      LineText(reason);
    }
    SendErrorLine();
    PlatformExit(installer.stopStatus);
  }
  FatalStop(installer.message.chars, installer.message.length, reason, installer.stopStatus);
}

void StopWith(const char* prefix, const uint8_t* text, int length, const char* suffix) {
  ShortStr<255> copy;  // the text may be the message it goes into
  copy.Assign(text, length);
  installer.message.Assign(prefix);
  installer.message.Append(copy);
  installer.message.Append(suffix);
  StopRun();
}

void StopCantWrite(const ShortStr<255>& path, const char* reason) {
  installer.stopReason = reason;
  StopWith("ERROR! Can't write file ", path);
}

void AbortInstall() {
  if (KeyWaiting()) GetKey();
  installer.stopStatus = ExitAborted;
  StopWith("Installation aborted!");
}

void ReportCorrupt(const Problem& problem) {
  if (OnlyReading()) ReportProblem(problem);
  uint8_t path[255];
  int length = OsTextToCp437Lenient(PlatformInstallerPath(), path, 255);
  StopWith("File ", path, length, " is corrupt!");
}

#include "tests/support/in_process.h"

#include "codec/lzss.h"
#include "console/text_console.h"
#include "engine/installer_state.h"
#include "engine/run_options.h"
#include "platform/archive_file.h"
#include "platform/local_zone.h"
#include "platform/target_file.h"

namespace {

std::jmp_buf back;
int exitCode = -1;

[[noreturn]] void JumpBack(int code) {
  exitCode = code;
  std::longjmp(back, 1);
}

}  // namespace

void ResetEngineState() {
  // A stop leaves the file open and the blocks held, as the real process
  // would until its end; here the next run needs them back.
  PlatformClose(installer.archiveFile);
  PlatformAbandonTarget(installer.targetFile);
  // The next run may start from another directory.
  PlatformReleaseTargetDirectory();
  PlatformReleaseDir(installer.extractTop);
  LzssRelease();
  installer = InstallerState{};
  runOptions = RunOptions{};
  textScreen = TextScreen{};
  ShowConsole(true);
}

int RunEngine(void (*body)(), const char* installerPath, void (*pollHook)(uint32_t poll)) {
  ResetEngineState();
  SimOptions options;
  options.installerPath = installerPath;
  options.quiet = true;
  options.exitHook = JumpBack;
  options.pollHook = pollHook;
  SimConfigure(options);
  // As the installer does at its start.
  PlatformReadLocalZone();
  exitCode = -1;
  if (setjmp(back) == 0) body();
  return exitCode;
}

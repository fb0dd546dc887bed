// The installer's main program: start-up and the record loop.

#include <cstring>

#include "codec/lzss.h"
#include "console/text_console.h"
#include "engine/archive_reader.h"
#include "engine/chain_walk.h"
#include "engine/directory_search.h"
#include "engine/driver.h"
#include "engine/file_extraction.h"
#include "engine/group_stream.h"
#include "engine/install_plan.h"
#include "engine/install_record.h"
#include "engine/installer_state.h"
#include "engine/own_install.h"
#include "engine/path_entry.h"
#include "engine/point_items.h"
#include "engine/preflight.h"
#include "engine/program_launch.h"
#include "engine/record_check.h"
#include "engine/record_stream.h"
#include "engine/stops.h"
#include "engine/tree_items.h"
#include "engine/walk_report.h"
#include "platform/archive_file.h"
#include "platform/child_program.h"
#include "platform/own_process.h"
#include "platform/terminal.h"

namespace {

const char Banner[] = "Zendrak Installer 1.0  (c) 2026 The Zendrak developers\n";

// A stop before the installer file is open: one line, on standard output
// beside the banner, or on standard error in an unattended run, whose
// standard output reports what it installs.
[[noreturn]] void EarlyStop(const char* text, const char* path = "") {
  void (*write)(const char*, size_t) = Unattended() ? PlatformWriteStderr : PlatformWriteStdout;
  write(text, std::strlen(text));
  write(path, std::strlen(path));
  write("\n", 1);
  PlatformExit(ExitFailed);
}

// A ConfirmDir record asks only when there is a find to confirm, and only
// a user; unattended, a find is accepted as Enter would.
bool AsksToConfirm() { return !installer.targetDir.Empty() && !Unattended(); }

void ConfirmTarget() {
  if (!AsksToConfirm()) return;
  for (;;) {
    KeyCode key = GetKey();
    if (IsCancelKey(key)) AbortInstall();
    if (key == KeyEnter) return;
    if (key == KeySpace) {
      installer.nextPos = installer.markPos;
      installer.recordIndex = installer.markIndex;
      return;
    }
  }
}

void RunRecord() {
  switch (KindOf(installer.header.kind)) {
    case RecordKind::WaitKey:
      if (!Unattended() && IsCancelKey(GetKey())) AbortInstall();
      break;
    case RecordKind::ResumeMark:
      installer.markPos = installer.nextPos;
      installer.markIndex = installer.recordIndex;
      break;
    case RecordKind::ScreenImage:
      DecodeRecordStream(OnlyReading() ? CountDecoded : ShowScreenImage);
      break;
    case RecordKind::RunProgram:
      ReadRecordFields();
      LaunchProgram();
      break;
    case RecordKind::ProbeFile:
      ReadRecordFields();
      SetProbeFile();
      break;
    case RecordKind::ShowText:
    case RecordKind::SearchDir:
    case RecordKind::ConfirmDir:
    case RecordKind::AskDir: {
      RecordKind kind = KindOf(installer.header.kind);
      ReadRecordFields();
      if (kind == RecordKind::AskDir) EditTargetDir();
      if (kind == RecordKind::SearchDir) SearchTarget();
      // Keys typed before the prompt is on the screen cannot have meant it:
      // a second Enter typed while the search ran would accept a directory
      // the user never saw.
      if (kind == RecordKind::ConfirmDir && AsksToConfirm()) DropTypedAhead();
      WriteAt(installer.fieldX, installer.fieldY, installer.message, installer.textAttr);
      if (kind == RecordKind::ConfirmDir) ConfirmTarget();
      break;
    }
    case RecordKind::FileAlways:
    case RecordKind::FileIfMissing:
      ExtractFile();
      break;
  }
}

// From the first record to the last.
void RunChain() {
  installer.recordIndex = 0;
  installer.recordPos = installer.trailer.payloadStart;
  // --target is the target directory of the whole run, also of a chain
  // that neither searches nor asks.
  installer.targetDir.Assign(runOptions.givenTarget);
  installer.markPos = installer.trailer.payloadStart;
  // One before the first record: a jump back without a mark restarts the
  // chain with index 0, so the run still ends after the chain's last record.
  installer.markIndex = 0xFFFF;

  for (;;) {
    RunPointItems(installer.recordIndex);
    MakeTreeItems(installer.recordIndex);
    installer.decodedSize = 0;
    // The head and every bound of it before anything of the record takes
    // effect; only ConfirmDir's Space goes back, to the mark.
    ReadRecordHead();
    CheckRecordHead();
    RunRecord();
    if (OnlyReading()) WalkRecord();
    installer.recordPos = installer.nextPos;
    ++installer.recordIndex;
    if (installer.recordIndex == static_cast<uint16_t>(installer.trailer.recordCount)) break;
  }
  if (OnlyReading()) WalkChainEnd();
  MakeTreeItems(installer.recordIndex);
  FinishTreeDirectories();
  CompleteInstallRecord();
  if (Planning()) FinishPlan();
}

// Every stop: the install log says as much as it can of a run that stops;
// a plan names the stop as the reason it would not run through.
void BeforeStop() {
  FlushInstallRecord();
  if (Planning()) StopPlan();
}

}  // namespace

void RunInstaller() {
  installer.beforeStop = BeforeStop;
  PlatformStartProcess();
  ShowConsole(!Unattended());
  LzssStartup();
  if (!Unattended()) PlatformWriteStdout(Banner, sizeof Banner - 1);
  if (!LzssReserve()) EarlyStop("Not enough memory");
  if (Unattended()) {
    // Handlers for the clean-up on a signal, no terminal.
    PlatformRunWithoutTerminal();
    PlatformDetachStandardInput();
  } else {
    switch (PlatformOpenTerminal()) {
      case TerminalStatus::Ready:
        break;
      case TerminalStatus::NoTerminal:
        EarlyStop("This installer needs a terminal to run in (--unattended installs without one)");
      case TerminalStatus::TooSmall:
        // The terminal told the user why; they chose to quit.
        PlatformExit(ExitFailed);
    }
  }
  const char* path = PlatformInstallerPath();
  if (!PlatformOpenReadOnly(installer.archiveFile, path)) EarlyStop("Can't read file ", path);

  int64_t size = PlatformFileSize(installer.archiveFile);
  ForgetManifest();
  BeginWalkReport(size);
  Problem problem;
  bool sound = ReadArchiveTrailer(size, problem);
  ReportLayout(ArchiveLayout());
  if (!sound) ReportCorrupt(problem);
  if (ShowsRecordCount()) ShowRecordCount();
  LoadManifest();
  ReserveGroupDecoder();
  if (ChecksInstall()) CheckOwnInstall();
  if (PrintsLicence()) PrintLicences();
  if (OnlyReading()) WalkManifest();
  PreflightCheck();
  BeginPointItems();

  RunChain();
  if (OnlyReading()) {
    // --extract reads the whole chain first, so that nothing is written
    // from an installer that is damaged anywhere.
    FinishChainWalk();
    BeginExtraction();
    RunChain();
    PlatformExit(ExitDone);
  }

  FinishProgress();
  PlatformClose(installer.archiveFile);
  ReleaseGroupDecoder();
  LzssRelease();
  PlatformExit(ExitDone);
}

#include "engine/chain_walk.h"

#include "engine/archive_reader.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/space_check.h"
#include "engine/stops.h"
#include "engine/tree_items.h"
#include "engine/walk_report.h"
#include "format/installer_reader.h"
#include "platform/error_text.h"
#include "platform/make_dirs.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

// Where the judging of the manifest's items last ended.
ManifestItemCursor cursor;

// The items made at `point`: judged (a name that does not stay inside the
// target directory, or --extract's, is refused as zendrak check and
// extract refuse it, before anything of its point is listed or written),
// then listed.
void WalkTreeItems(uint32_t point) {
  const ManifestView* v = LoadedManifest();
  Problem problem;
  if (v && !JudgeManifestItemsAt(*v, point, cursor, problem)) ReportProblem(problem);
  ForTreeItemsAt(point, ListTreeItem);
}

}  // namespace

void WalkManifest() { ShowListingHead(); }

void WalkRecord() {
  if (installer.extracting) return;  // the first walk judged it
  const RecordHead& head = CurrentHead();
  Problem problem;
  if (!JudgeScreenImage(head, installer.decodedSize, problem) || !JudgeFileName(head, problem))
    ReportProblem(problem);
  WalkTreeItems(installer.recordIndex);
  ListedRecord r;
  r.index = installer.recordIndex;
  r.offset = installer.recordPos;
  r.header = installer.header;
  r.x = installer.fieldX;
  r.y = installer.fieldY;
  r.attr = installer.textAttr;
  r.text = installer.message.chars;
  r.textLength = installer.message.length;
  if (head.kind == RecordKind::AskDir) {
    r.text = CurrentFields().text;
    r.textLength = CurrentFields().textLength;
  }
  r.time = installer.fileTime;
  r.date = installer.fileDate;
  r.dataSize = installer.header.size;
  // The manifest's size, which the stream was just found to decode to.
  if (!RecordDecodedSize(r.decodedSize)) r.decodedSize = installer.decodedSize;
  r.mode = IsFileKind(head.kind) ? RecordMode() : -1;
  ManifestGroup group;
  const ManifestView* v = LoadedManifest();
  if (v) {
    ManifestRecord entry = ManifestRecordAt(*v, head.index);
    if (entry.group != ManifestNoGroup) {
      r.group = entry.group;
      r.carrier = (entry.flags & ManifestCarrier) != 0;
      group = ManifestGroupAt(*v, entry.group);
      if (group.firstCarrier == head.index) r.groupEntry = &group;
    }
  }
  ListRecord(r);
}

void WalkChainEnd() {
  if (installer.extracting) return;
  Problem problem;
  if (!JudgeChainEnd(ArchiveLayout(), installer.recordPos, problem)) ReportProblem(problem);
  WalkTreeItems(installer.recordIndex);
}

void FinishChainWalk() {
  FinishWalkReport();
  if (Extracting()) return;
  PlatformExit(ExitDone);
}

void BeginExtraction() {
  CheckExtractSpace(runOptions.extractDir);
  bool made = false;
  if (!PlatformOpenDirMaking(installer.extractTop, runOptions.extractDir, made)) {
    installer.stopReason = PlatformLastFailure();
    uint8_t dir[255];
    int length = OsTextToCp437Lenient(runOptions.extractDir, dir, sizeof dir);
    StopWith(made ? "ERROR! Can't open directory " : "ERROR! Can't make directory ", dir, length);
  }
  installer.extracting = true;
}

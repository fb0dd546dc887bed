#include "engine/tree_items.h"

#include <cerrno>

#include "clock/dos_clock.h"
#include "engine/install_plan.h"
#include "engine/install_record.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/run_report.h"
#include "engine/stops.h"
#include "engine/target_request.h"
#include "engine/walk_report.h"
#include "format/installer_reader.h"
#include "platform/error_text.h"
#include "platform/tree_entries.h"

namespace {

// Where the last lookups ended, in the directories and in the links.
ManifestItemCursor cursor;

// What was made: --extract's line for every item, as zendrak extract
// gives it; unattended, a line for each directory made and each link.
void ReportItem(const ListedTreeItem& item, const ShortStr<255>& path, bool created) {
  if (installer.extracting) {
    ExtractedEntry entry;
    entry.kind = item.isLink ? ExtractedKind::Link : ExtractedKind::Directory;
    entry.name = item.name;
    entry.nameLength = item.nameLength;
    entry.target = item.target;
    entry.targetLength = item.targetLength;
    entry.stamped = DosFieldsArePossible(DosWordsToFields(item.time, item.date));
    ShowExtracted(entry);
    return;
  }
  if (!ReportsLines() || (!item.isLink && !created)) return;
  LineText(item.isLink ? "linked " : "made directory ");
  LineCp437(path);
  if (item.isLink) {
    LineText(" -> ");
    LineCp437(item.target, item.targetLength);
  }
  SendLine();
}

void MakeItem(const ListedTreeItem& item, uint32_t index, void*) {
  TargetRequest r = FileRequest(item.name, item.nameLength);
  r.makeDirectories = true;
  // Not `message`: an AskDir record may show again what the last record
  // left there.
  ShortStr<255> path;
  bool created = false;
  if (!RequestPath(r, path)) StopCantWrite(path, PlatformErrorText(ENAMETOOLONG));
  bool made = item.isLink
                  ? PlatformMakeLink(r, item.target, item.targetLength, item.time, item.date)
                  : PlatformMakeDirectory(r, item.mode, created);
  if (!made) StopCantWrite(path, PlatformLastFailure());
  // One that an earlier run of this installer made (a run that stopped)
  // is this one's to finish: its bits and stamp at the end.
  bool ours = !item.isLink && (created || MadeEarlier(index));
  if (ours) {
    DirectoryMarks()[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
    RecordDirectory(item.name, item.nameLength, item.mode);
  }
  if (item.isLink)
    RecordLink(item.name, item.nameLength, item.target, item.targetLength,
               PlatformLastLinkReplaced());
  ReportItem(item, path, created);
}

}  // namespace

void ForTreeItemsAt(uint32_t point, void (*each)(const ListedTreeItem& item)) {
  const ManifestView* v = LoadedManifest();
  if (!v) return;
  struct Each {
    void (*each)(const ListedTreeItem& item);
  } call = {each};
  ForManifestItemsAt(
      *v, point, cursor,
      [](const ListedTreeItem& item, uint32_t, void* context) {
        static_cast<Each*>(context)->each(item);
      },
      &call);
}

void MakeTreeItems(uint32_t point) {
  const ManifestView* v = LoadedManifest();
  if (v && Planning()) {
    ForManifestItemsAt(*v, point, cursor, PlanTreeItem, nullptr);
    return;
  }
  if (!v || !WritesFiles()) return;
  ForManifestItemsAt(*v, point, cursor, MakeItem, nullptr);
}

void FinishTreeDirectories() {
  const ManifestView* v = LoadedManifest();
  if (!v || !WritesFiles()) return;
  // In byte order a directory comes before what is in it: backwards, the
  // deepest come first.
  for (uint32_t i = v->header.directoryCount; i-- > 0;) {
    if (!(DirectoryMarks()[i / 8] & (1u << (i % 8)))) continue;
    ManifestDirectory d = ManifestDirectoryAt(*v, i);
    TargetRequest r = FileRequest(d.name, d.nameLength);
    r.makeDirectories = true;
    PlatformFinishDirectory(r, d.mode, d.time, d.date);
  }
}

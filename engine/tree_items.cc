#include "engine/tree_items.h"

#include <cerrno>

#include "engine/chain_walk.h"
#include "engine/file_extraction.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/run_report.h"
#include "engine/stops.h"
#include "platform/dos_clock.h"
#include "platform/error_text.h"
#include "platform/tree_entries.h"

namespace {

// The first entry of a table (sorted by point) at `point` or later.
// `hint`: where the last call ended. The chain runs its records in order,
// so it is nearly always the answer already, or a few entries before it;
// it is taken only when the table proves it right, so a jump back (Space
// at a ConfirmDir), another manifest or any hint at all gives the same.
template <typename At>
uint32_t FirstAt(uint32_t count, uint32_t point, uint32_t& hint, At at) {
  uint32_t i = hint < count ? hint : count;
  if (i == 0 || at(i - 1) < point) {
    while (i < count && at(i) < point) ++i;
    hint = i;
    return i;
  }
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (at(mid) < point)
      low = mid + 1;
    else
      high = mid;
  }
  hint = low;
  return low;
}

// Where the last lookups ended, in the directories and in the links.
uint32_t directoryHint = 0, linkHint = 0;

ListedTreeItem ItemOf(const ManifestDirectory& d) {
  ListedTreeItem item;
  item.name = d.name;
  item.nameLength = d.nameLength;
  item.mode = d.mode;
  item.time = d.time;
  item.date = d.date;
  return item;
}

ListedTreeItem ItemOf(const ManifestLink& l) {
  ListedTreeItem item;
  item.isLink = true;
  item.name = l.name;
  item.nameLength = l.nameLength;
  item.target = l.target;
  item.targetLength = l.targetLength;
  item.time = l.time;
  item.date = l.date;
  return item;
}

// The directories, then the links, at `point`: `each` with the item and its
// index in its table.
template <typename Each>
void EachAt(const ManifestView& v, uint32_t point, Each each) {
  const ManifestHeader& h = v.header;
  auto directoryPoint = [&](uint32_t k) { return ManifestDirectoryPoint(v, k); };
  uint32_t i = FirstAt(h.directoryCount, point, directoryHint, directoryPoint);
  for (; i < h.directoryCount && directoryPoint(i) == point; ++i)
    each(ItemOf(ManifestDirectoryAt(v, i)), i);
  auto linkPoint = [&](uint32_t k) { return ManifestLinkPoint(v, k); };
  i = FirstAt(h.linkCount, point, linkHint, linkPoint);
  for (; i < h.linkCount && linkPoint(i) == point; ++i) each(ItemOf(ManifestLinkAt(v, i)), i);
}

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

}  // namespace

void ForTreeItemsAt(uint32_t point, void (*each)(const ListedTreeItem& item)) {
  const ManifestView* v = LoadedManifest();
  if (v) EachAt(*v, point, [&](const ListedTreeItem& item, uint32_t) { each(item); });
}

void MakeTreeItems(uint32_t point) {
  const ManifestView* v = LoadedManifest();
  if (!v || !WritesFiles()) return;
  EachAt(*v, point, [](const ListedTreeItem& item, uint32_t index) {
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
    if (created) DirectoryMarks()[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
    ReportItem(item, path, created);
  });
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

#include "engine/chain_walk.h"

#include "engine/installer_state.h"
#include "engine/own_machine.h"
#include "engine/record_check.h"
#include "engine/safe_name.h"
#include "engine/stops.h"
#include "engine/tree_items.h"
#include "platform/error_text.h"
#include "platform/make_dirs.h"
#include "platform/own_process.h"
#include "screen/text_screen.h"
#include "text/cp437.h"

namespace {

char line[ListingLineRoom];
ListingTotals totals;
int64_t fileSize = 0;
int64_t trailerOffset = -1;  // none: the file is too small for one
bool chainEnded = false;
bool headShown = false;
const char* place = nullptr;  // WalkPlace
int64_t placeOffset = 0;

bool Listing() { return installer.runMode == RunMode::List; }

void Send(void (*write)(const char*, size_t), size_t n) { write(line, n); }

uint16_t RunCount() { return static_cast<uint16_t>(installer.trailer.recordCount); }

// The head once, as soon as what it shows is known, or at a problem before.
void ShowHead() {
  if (!Listing() || headShown) return;
  headShown = true;
  Send(PlatformWriteStdout,
       FormatListingHead(PlatformInstallerPath(), fileSize, ZENDRAK_OWN_MACHINE, trailerOffset >= 0,
                         installer.trailer.payloadStart, RunCount(), trailerOffset, FoundManifest(),
                         line, sizeof line));
}

// A directory or link of the manifest whose name does not stay inside the
// target directory (or --extract's) is refused as zendrak check and
// extract refuse it, before anything of its point is listed or written.
void RefuseTreeItem(const ListedTreeItem& item) {
  const char* why = UnsafeNameText(item.name, item.nameLength);
  if (why == nullptr) return;
  char where[ListingLineRoom];
  size_t n = Put(where, sizeof where, "%s ", item.isLink ? "link" : "directory");
  n += QuoteCp437Text(item.name, item.nameLength, false, where + n, sizeof where - n);
  Put(where + n, sizeof where - n, ": refusing the name: %s", why);
  WalkPlace("", 0);  // the item names itself
  ReportProblem(where);
}

void ListTreeItem(const ListedTreeItem& item) {
  if (Listing()) Send(PlatformWriteStdout, FormatTreeItemLine(item, line, sizeof line));
}

// The items made at `point`: judged, then listed.
void WalkTreeItems(uint32_t point) {
  ForTreeItemsAt(point, RefuseTreeItem);
  ForTreeItemsAt(point, ListTreeItem);
}

}  // namespace

void CountDecoded(uint8_t*, uint16_t count, uint16_t& written) {
  installer.decodedSize += count;
  written = count;
}

void BeginChainWalk(int64_t size) {
  totals = ListingTotals{};
  fileSize = size;
  trailerOffset = -1;
  chainEnded = false;
  headShown = false;
  place = nullptr;
}

void WalkTrailer() { trailerOffset = fileSize - PayloadTrailerSize; }

void WalkManifest() { ShowHead(); }

void WalkPlace(const char* name, int64_t offset) {
  place = name;
  placeOffset = offset;
}

void WalkRecord() {
  if (installer.extracting) return;  // the first walk judged it
  RecordKind kind = KindOf(installer.header.kind);
  if (kind == RecordKind::ScreenImage && installer.decodedSize != ScreenImageSize) {
    char why[64];
    Put(why, sizeof why, "screen image decodes to %llu bytes, not %d",
        static_cast<unsigned long long>(installer.decodedSize), ScreenImageSize);
    ReportProblem(why);
  }
  // What the installer would write outside its target directory.
  if (IsFileKind(kind)) {
    const char* why = UnsafeNameText(installer.message.chars, installer.message.length);
    if (why != nullptr) ReportProblem(why);
  }
  WalkTreeItems(installer.recordIndex);
  if (Listing()) {
    ListedRecord r;
    r.index = installer.recordIndex;
    r.offset = installer.recordPos;
    r.header = installer.header;
    r.x = installer.fieldX;
    r.y = installer.fieldY;
    r.attr = installer.textAttr;
    r.text = installer.message.chars;
    r.textLength = installer.message.length;
    r.time = installer.fileTime;
    r.date = installer.fileDate;
    r.dataSize = installer.header.size;
    r.decodedSize = installer.decodedSize;
    r.mode = IsFileKind(kind) ? RecordMode() : -1;
    AddToTotals(totals, r);
    Send(PlatformWriteStdout, FormatRecordLine(r, line, sizeof line));
  }
}

void WalkChainEnd() {
  if (installer.extracting) return;
  if (installer.recordPos != installer.payloadEnd) {
    chainEnded = true;
    ReportProblem("the chain ends before the trailer");
  }
  WalkTreeItems(installer.recordIndex);
}

void FinishChainWalk() {
  if (Listing())
    Send(PlatformWriteStdout, FormatListingFoot(totals, FoundManifest(), line, sizeof line));
  if (installer.runMode == RunMode::Extract) return;
  if (installer.runMode == RunMode::Check)
    Send(PlatformWriteStdout, FormatSoundLine(PlatformInstallerPath(), RunCount(),
                                              ZENDRAK_OWN_MACHINE, line, sizeof line));
  PlatformExit(ExitDone);
}

void ShowRecordCount() {
  Send(PlatformWriteStdout,
       Put(line, sizeof line, "payload: %u record%s\n", RunCount(), RunCount() == 1 ? "" : "s"));
  PlatformExit(ExitDone);
}

void ReportProblem(const char* problem) {
  ShowHead();
  if (Listing())
    Send(PlatformWriteStdout, FormatListingFoot(totals, FoundManifest(), line, sizeof line));
  // As zendrak check names the place.
  char where[64] = "";
  long long at = place                     ? placeOffset
                 : installer.recordPos < 0 ? trailerOffset
                                           : installer.recordPos;
  const char* name = place                     ? place
                     : installer.recordPos < 0 ? "trailer"
                     : chainEnded              ? "end of chain"
                                               : nullptr;
  if (name == nullptr)
    Put(where, sizeof where, "record %u at offset %lld: ", installer.recordIndex, at);
  else if (*name != '\0' && at >= 0)
    Put(where, sizeof where, "%s at offset %lld: ", name, at);
  Send(PlatformWriteStderr,
       Put(line, sizeof line, "%s: %s%s\n", PlatformInstallerPath(), where, problem));
  PlatformExit(ExitFailed);
}

void ShowExtracted(const ExtractedEntry& entry) {
  Send(PlatformWriteStdout, FormatExtractedLine(entry, line, sizeof line));
}

void BeginExtraction() {
  bool made = false;
  if (!PlatformOpenDirMaking(installer.extractTop, installer.extractDir, made)) {
    installer.stopReason = PlatformLastFailure();
    uint8_t dir[255];
    int length = OsTextToCp437Lenient(installer.extractDir, dir, sizeof dir);
    StopWith(made ? "ERROR! Can't open directory " : "ERROR! Can't make directory ", dir, length);
  }
  installer.extracting = true;
}

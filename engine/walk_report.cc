#include "engine/walk_report.h"

#include "engine/exit_status.h"
#include "engine/run_options.h"
#include "platform/own_process.h"

namespace {

char line[ListingLineRoom];
ListingTotals totals;
int64_t fileSize = 0;
PayloadLayout layout;
bool manifestFound = false;
ListedManifest manifest;
bool headShown = false;

void Send(void (*write)(const char*, size_t), size_t n) { write(line, n); }

const ListedManifest* Manifest() { return manifestFound ? &manifest : nullptr; }

void ShowFoot() {
  Send(PlatformWriteStdout, FormatListingFoot(totals, Manifest(), line, sizeof line));
}

}  // namespace

void BeginWalkReport(int64_t size) {
  totals = ListingTotals{};
  fileSize = size;
  layout = PayloadLayout{};
  manifestFound = false;
  headShown = false;
}

void ReportLayout(const PayloadLayout& read) { layout = read; }

void ReportManifest(const ListedManifest* found) {
  manifestFound = found != nullptr;
  if (found) manifest = *found;
}

void ShowListingHead() {
  if (!Listing() || headShown) return;
  headShown = true;
  Send(PlatformWriteStdout,
       FormatListingHead(PlatformInstallerPath(), fileSize, layout.trailerOffset >= 0,
                         layout.trailer.payloadStart, layout.runCount, layout.trailerOffset,
                         Manifest(), line, sizeof line));
}

void ListRecord(const ListedRecord& r) {
  if (!Listing()) return;
  AddToTotals(totals, r);
  Send(PlatformWriteStdout, FormatRecordLine(r, line, sizeof line));
}

void ListTreeItem(const ListedTreeItem& item) {
  if (Listing()) Send(PlatformWriteStdout, FormatTreeItemLine(item, line, sizeof line));
}

void FinishWalkReport() {
  if (Listing()) ShowFoot();
  if (Checking())
    Send(PlatformWriteStdout, Put(line, sizeof line, "%s: sound, %u records\n",
                                  PlatformInstallerPath(), layout.runCount));
}

void ShowRecordCount() {
  Send(PlatformWriteStdout, Put(line, sizeof line, "payload: %u record%s\n", layout.runCount,
                                layout.runCount == 1 ? "" : "s"));
  PlatformExit(ExitDone);
}

void ReportProblem(const Problem& problem) {
  ShowListingHead();
  if (Listing()) ShowFoot();
  size_t n = Put(line, sizeof line, "%s: ", PlatformInstallerPath());
  n += FormatProblem(problem, line + n, sizeof line - n);
  n += Put(line + n, sizeof line - n, "\n");
  Send(PlatformWriteStderr, n);
  PlatformExit(ExitFailed);
}

void ShowExtracted(const ExtractedEntry& entry) {
  Send(PlatformWriteStdout, FormatExtractedLine(entry, line, sizeof line));
}

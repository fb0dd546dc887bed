/*
 * Keeps what a reading walk has found so far and writes its output from that. BeginWalkReport
 * clears the state, ReportLayout and ReportManifest fill it in, and the listing functions then
 * print a head, a line for each record or item, and a foot with the totals. A problem ends the
 * walk early through ReportProblem, which still closes a listing properly.
 */
#include "engine/walk_report.h"

#include "engine/exit_status.h"
#include "engine/own_machine.h"
#include "engine/run_options.h"
#include "platform/own_process.h"

namespace {

// Shared by every function here, each of which formats its text and sends it at once; nothing in
// it lasts beyond the next call.
char line[ListingLineRoom];
ListingTotals totals;
int64_t walkedSize = 0;
PayloadLayout walkedLayout;
bool manifestFound = false;
ListedManifest walkedManifest;
bool headShown = false;

void Send(void (*write)(const char*, size_t), size_t n) { write(line, n); }

// Null tells the formatters that there is no manifest, so an old value in walkedManifest is not
// shown.
const ListedManifest* Manifest() { return manifestFound ? &walkedManifest : nullptr; }

void ShowFoot() {
  Send(PlatformWriteStdout, FormatListingFoot(totals, Manifest(), line, sizeof line));
}

}  // namespace

void BeginWalkReport(int64_t fileSize) {
  totals = ListingTotals{};
  walkedSize = fileSize;
  walkedLayout = PayloadLayout{};
  // Enough to retire the manifest of an earlier walk, since walkedManifest is read only while this
  // is true.
  manifestFound = false;
  headShown = false;
}

void ReportLayout(const PayloadLayout& layout) { walkedLayout = layout; }

void ReportManifest(const ListedManifest* manifest) {
  manifestFound = manifest != nullptr;
  if (manifest) walkedManifest = *manifest;
}

void ShowListingHead() {
  // The flag lets callers ask for the head more than once, as ReportProblem does without knowing
  // whether it was shown. Size, layout and manifest are printed as they stand at the first call,
  // so they should be reported before it.
  if (!Listing() || headShown) return;
  headShown = true;
  Send(PlatformWriteStdout,
       FormatListingHead(PlatformInstallerPath(), walkedSize, ZENDRAK_OWN_MACHINE,
                         walkedLayout.trailerOffset >= 0, walkedLayout.trailer.payloadStart,
                         walkedLayout.runCount, walkedLayout.trailerOffset, Manifest(), line,
                         sizeof line));
}

void ListRecord(const ListedRecord& r) {
  if (!Listing()) return;
  // Counted as it is listed, so that a foot printed at a problem covers just the records shown
  // above it.
  AddToTotals(totals, r);
  Send(PlatformWriteStdout, FormatRecordLine(r, line, sizeof line));
}

void ListTreeItem(const ListedTreeItem& item) {
  if (Listing()) Send(PlatformWriteStdout, FormatTreeItemLine(item, line, sizeof line));
}

void FinishWalkReport() {
  if (Listing()) ShowFoot();
  if (Checking())
    Send(PlatformWriteStdout, FormatSoundLine(PlatformInstallerPath(), walkedLayout.runCount,
                                              ZENDRAK_OWN_MACHINE, line, sizeof line));
}

void ShowRecordCount() {
  // One record gives "payload: 1 record", and 0 or 2 give "records".
  Send(PlatformWriteStdout, Put(line, sizeof line, "payload: %u record%s\n", walkedLayout.runCount,
                                walkedLayout.runCount == 1 ? "" : "s"));
  PlatformExit(ExitDone);
}

void ReportProblem(const Problem& problem) {
  // The listing is completed on standard output first, then the problem goes to standard error.
  ShowListingHead();
  if (Listing()) ShowFoot();
  // The three parts are joined in the buffer, each starting where the last ended, and sent with
  // one write. A path of 10 characters puts the problem's text at offset 12.
  size_t n = Put(line, sizeof line, "%s: ", PlatformInstallerPath());
  n += FormatProblem(problem, line + n, sizeof line - n);
  n += Put(line + n, sizeof line - n, "\n");
  Send(PlatformWriteStderr, n);
  PlatformExit(ExitFailed);
}

// Tests no mode itself: the caller decides that the run is extracting.
void ShowExtracted(const ExtractedEntry& entry) {
  Send(PlatformWriteStdout, FormatExtractedLine(entry, line, sizeof line));
}

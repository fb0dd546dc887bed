/*
 * Turns the walk over the chain into a report: a listing, a one-line verdict or the first problem
 * found. CountDecoded takes the file writer's place while streams are decoded; the other values
 * reported come from what the record operations left in `installer`. BeginInspection runs first,
 * InspectRecord after each record, FinishInspection at the end. ReportProblem can cut in on the
 * way and ends the process.
 */
#include "engine/inspection.h"

#include <cstdio>

#include "console/text_screen.h"
#include "engine/installer_state.h"
#include "engine/record_listing.h"
#include "engine/safe_name.h"
#include "platform/process.h"

namespace {

// One buffer for every line sent: a text must go out before the next is formatted, and must not be
// an argument of its own formatting.
char line[ListingLineRoom];
ListingTotals totals;
int64_t trailerOffset = -1;  // none: the file is too small for one
bool chainEnded = false;

bool Listing() { return installer.runMode == RunMode::List; }

void Send(void (*write)(const char*, size_t), size_t n) { write(line, n); }

uint16_t RunCount() { return static_cast<uint16_t>(installer.trailer.recordCount); }

}  // namespace

// Claims the whole block as written though nothing is; blocks of 4096 and 100 bytes add up to
// 4196.
void CountDecoded(uint8_t*, uint16_t count, uint16_t& written) {
  installer.decodedSize += count;
  written = count;
}

void BeginInspection() {
  // payloadEnd is still the file's end here, so the trailer begins its own size before it. A
  // shorter file gives a negative offset, which ReportProblem leaves out.
  trailerOffset = installer.payloadEnd - PayloadTrailerSize;
  if (Listing())
    Send(PlatformWriteStdout, FormatListingHead(PlatformInstallerPath(), installer.payloadEnd, true,
                                                installer.trailer.payloadStart, RunCount(), trailerOffset, nullptr,
                                                line, sizeof line));
}

void InspectRecord() {
  RecordKind kind = KindOf(installer.header.kind);
  if (kind == RecordKind::ScreenImage && installer.decodedSize != ScreenImageSize) {
    // Not `line`: when listing, ReportProblem formats the totals there before it prints `why`.
    char why[64];
    std::snprintf(why, sizeof why, "screen image decodes to %llu bytes, not %d",
                  static_cast<unsigned long long>(installer.decodedSize), ScreenImageSize);
    ReportProblem(why);
  }
  // What the installer would write outside its target directory.
  if (IsFileKind(kind)) {
    const char* why = UnsafeNameText(installer.message.chars, installer.message.length);
    if (why != nullptr) ReportProblem(why);
  }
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
    // Reached only by a record without a problem: a faulty one gets no line and is missing from
    // the totals.
    AddToTotals(totals, r);
    Send(PlatformWriteStdout, FormatRecordLine(r, line, sizeof line));
  }
  // CountDecoded only adds, so the next record must start from zero.
  installer.decodedSize = 0;
}

void FinishInspection() {
  if (installer.recordPos != installer.payloadEnd) {
    // Makes ReportProblem say "end of chain" instead of naming a record, since the last one was
    // read whole.
    chainEnded = true;
    ReportProblem("the chain ends before the trailer");
  }
  if (Listing()) Send(PlatformWriteStdout, FormatListingFoot(totals, nullptr, line, sizeof line));
  if (installer.runMode == RunMode::Extract) return;
  if (installer.runMode == RunMode::Check)
    Send(PlatformWriteStdout, Put(line, sizeof line, "%s: sound, %u records\n", PlatformInstallerPath(), RunCount()));
  PlatformExit(ExitDone);
}

void ShowRecordCount() {
  Send(PlatformWriteStdout, Put(line, sizeof line, "payload: %u record%s\n", RunCount(), RunCount() == 1 ? "" : "s"));
  PlatformExit(ExitDone);
}

void ReportProblem(const char* problem) {
  if (Listing()) Send(PlatformWriteStdout, FormatListingFoot(totals, nullptr, line, sizeof line));
  // As zendrak check names the place.
  char where[64] = "";
  long long at = installer.recordPos < 0 ? trailerOffset : installer.recordPos;
  const char* place = installer.recordPos < 0 ? "trailer" : chainEnded ? "end of chain" : nullptr;
  if (place == nullptr)
    std::snprintf(where, sizeof where, "record %u at offset %lld: ", installer.recordIndex, at);
  else if (at >= 0)
    std::snprintf(where, sizeof where, "%s at offset %lld: ", place, at);
  Send(PlatformWriteStderr, Put(line, sizeof line, "%s: %s%s\n", PlatformInstallerPath(), where, problem));
  PlatformExit(ExitFailed);
}

#include "engine/inspection.h"

#include <cstdio>
#include <cstring>

#include "console/text_screen.h"
#include "engine/installer_state.h"
#include "engine/record_listing.h"
#include "engine/safe_name.h"
#include "platform/process.h"

namespace {

char line[ListingLineRoom];
ListingTotals totals;
int64_t trailerOffset = -1;  // none: the file is too small for one
bool chainEnded = false;

void Print(void (*write)(const char*, size_t), size_t n) { write(line, n); }

}  // namespace

void CountDecoded(uint8_t*, uint16_t count, uint16_t& written) {
  installer.decodedSize += count;
  written = count;
}

void BeginInspection() {
  trailerOffset = installer.payloadEnd - PayloadTrailerSize;
  if (installer.runMode != RunMode::List) return;
  Print(PlatformWriteStdout,
        FormatListingHead(PlatformInstallerPath(), installer.payloadEnd, true, installer.trailer.payloadStart,
                          static_cast<uint16_t>(installer.trailer.recordCount), trailerOffset, line, sizeof line));
}

void InspectRecord() {
  RecordKind kind = KindOf(installer.header.kind);
  if (kind == RecordKind::ScreenImage && installer.decodedSize != ScreenImageSize) {
    std::snprintf(line, sizeof line, "screen image decodes to %llu bytes, not %d",
                  static_cast<unsigned long long>(installer.decodedSize), ScreenImageSize);
    ReportProblem(line);
  }
  // What the installer would write outside its target directory.
  if (IsFileKind(kind)) {
    const char* why = UnsafeNameText(installer.message.chars, installer.message.length);
    if (why != nullptr) ReportProblem(why);
  }
  if (installer.runMode == RunMode::List) {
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
    AddToTotals(totals, r);
    Print(PlatformWriteStdout, FormatRecordLine(r, line, sizeof line));
  }
  installer.decodedSize = 0;
}

void FinishInspection() {
  if (installer.recordPos != installer.payloadEnd) {
    chainEnded = true;
    ReportProblem("the chain ends before the trailer");
  }
  if (installer.runMode == RunMode::List) Print(PlatformWriteStdout, FormatListingFoot(totals, line, sizeof line));
  if (installer.runMode == RunMode::Check) {
    int n = std::snprintf(line, sizeof line, "%s: sound, %u records\n", PlatformInstallerPath(),
                          static_cast<uint16_t>(installer.trailer.recordCount));
    Print(PlatformWriteStdout, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  }
  PlatformExit(ExitDone);
}

void ReportProblem(const char* problem) {
  if (installer.runMode == RunMode::List) Print(PlatformWriteStdout, FormatListingFoot(totals, line, sizeof line));
  // `problem` may be the line itself.
  char text[256];
  std::snprintf(text, sizeof text, "%s", problem);
  const char* path = PlatformInstallerPath();
  long long at = installer.recordPos < 0 ? trailerOffset : installer.recordPos;
  int n = at < 0                    ? std::snprintf(line, sizeof line, "%s: %s\n", path, text)
          : installer.recordPos < 0 ? std::snprintf(line, sizeof line, "%s: trailer at offset %lld: %s\n", path, at, text)
          : chainEnded ? std::snprintf(line, sizeof line, "%s: end of chain at offset %lld: %s\n", path, at, text)
                       : std::snprintf(line, sizeof line, "%s: record %u at offset %lld: %s\n", path,
                                       installer.recordIndex, at, text);
  Print(PlatformWriteStderr, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  PlatformExit(ExitFailed);
}

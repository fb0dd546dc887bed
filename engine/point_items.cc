#include "engine/point_items.h"

#include <cstring>

#include "codec/lzss.h"
#include "engine/exit_status.h"
#include "engine/install_plan.h"
#include "engine/installer_state.h"
#include "engine/licence_pager.h"
#include "engine/progress_bar.h"
#include "engine/record_check.h"
#include "engine/run_report.h"
#include "engine/stops.h"
#include "format/xxh64.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

const char Refusal[] =
    "this installer asks you to accept its licence: read it with --license, then give --accept";

// The text being shown or printed, decoded whole: the pager moves in it.
uint8_t text[ManifestMaxTextSize];
uint32_t textSize = 0;

// The compressed bytes the decoder reads, and how many of them are left.
const uint8_t* packed = nullptr;
uint32_t packedLeft = 0;

void ReadPacked(uint8_t* buffer, uint16_t& count) {
  uint32_t n = packedLeft < LzssBlockSize ? packedLeft : LzssBlockSize;
  std::memcpy(buffer, packed, n);
  packed += n;
  packedLeft -= n;
  count = static_cast<uint16_t>(n);
}

// What would pass the text's room is counted, not kept.
void WriteText(uint8_t* buffer, uint16_t count, uint16_t& written) {
  uint32_t room = textSize < ManifestMaxTextSize ? ManifestMaxTextSize - textSize : 0;
  std::memcpy(text + (ManifestMaxTextSize - room), buffer, count < room ? count : room);
  textSize = count <= room ? textSize + count : ManifestMaxTextSize + 1;
  written = count;
}

// Licence `index` into `text`, or the corrupt-file stop.
void DecodeText(const ManifestView& v, uint32_t index) {
  ManifestText t = ManifestTextAt(v, index);
  packed = t.compressed;
  packedLeft = t.compressedSize;
  textSize = 0;
  LzssDecode(ReadPacked, WriteText);
  Problem problem;
  problem.place = ProblemPlace::Licence;
  problem.index = index;
  if (textSize != t.size) {
    problem.kind = ProblemKind::DecodedSize;
    problem.a = textSize;
    problem.b = t.size;
  } else if (VerifiesChecksums && Xxh64(text, textSize) != t.hash) {
    problem.kind = ProblemKind::DecodedChecksum;
    problem.a = textSize;
  } else {
    return;
  }
  ReportCorrupt(problem);
}

// The bytes of the file records from record `point` on, as installed.
uint64_t FileBytesFrom(const ManifestView& v, uint32_t point) {
  uint64_t total = 0;
  for (uint32_t i = point; i < v.header.recordCount; ++i) {
    ManifestRecord r = ManifestRecordAt(v, i);
    if (r.flags & ManifestDecodedKnown) total += r.decodedSize;
  }
  return total;
}

// The licences before this one were accepted: a jump back to a mark does
// not ask them again.
uint32_t accepted = 0;
bool lineShown = false;

void WriteOut(const char* bytes, size_t count) { PlatformWriteStdout(bytes, count); }

}  // namespace

void BeginPointItems() {
  accepted = 0;
  lineShown = false;
  StopProgress();
  const ManifestView* v = LoadedManifest();
  if (v == nullptr) return;
  if (Planning() && v->header.textCount > 0) {
    PlanLicences(Refusal);
  } else if (!OnlyReading() && Unattended() && v->header.textCount > 0 && !runOptions.accept) {
    installer.stopStatus = ExitFailed;
    StopWith(Refusal);
  }
  // --check, --list and --extract check them too, before the chain.
  for (uint32_t i = 0; i < v->header.textCount; ++i) DecodeText(*v, i);
  if (OnlyReading()) return;
  if (Unattended() && !runOptions.quiet && PlatformStreamIsTerminal(2)) {
    lineShown = true;
    StartProgressLine(FileBytesFrom(*v, 0));
  }
}

void PrintLicences() {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || v->header.textCount == 0) {
    const char* program = PlatformInstallerPath();
    const char none[] = ": this installer asks to accept no licence\n";
    PlatformWriteStderr(program, std::strlen(program));
    PlatformWriteStderr(none, sizeof none - 1);
    PlatformExit(ExitDone);
  }
  // Every text checked before the first is printed.
  for (uint32_t i = 0; i < v->header.textCount; ++i) DecodeText(*v, i);
  for (uint32_t i = 0; i < v->header.textCount; ++i) {
    if (i > 0) WriteOut("\n", 1);
    DecodeText(*v, i);
    char out[3 * 256];
    uint32_t at = 0;
    while (at < textSize) {
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(text + at, 0x0A, textSize - at));
      uint32_t lineEnd = end != nullptr ? static_cast<uint32_t>(end - text) : textSize;
      while (at < lineEnd) {
        int n = lineEnd - at < 256 ? static_cast<int>(lineEnd - at) : 256;
        WriteOut(out, Cp437ToDisplayText(text + at, n, out, sizeof out));
        at += n;
      }
      WriteOut("\n", 1);
      at = lineEnd + 1;
    }
  }
  PlatformExit(ExitDone);
}

void RunPointItems(uint32_t point) {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || OnlyReading()) return;
  for (; accepted < v->header.textCount; ++accepted) {
    ManifestText t = ManifestTextAt(*v, accepted);
    if (t.point != point) break;
    // Unattended, --accept has answered it.
    if (Unattended()) continue;
    DecodeText(*v, accepted);
    PageLicence(text, textSize);
  }
  if (Unattended()) return;
  // The last bar of the point; the manifest keeps them in point order.
  for (uint32_t i = v->header.barCount; i-- > 0;) {
    ManifestBar b = ManifestBarAt(*v, i);
    if (b.point < point) break;
    if (b.point == point) {
      StartProgressBar(b.x, b.y, b.attr, b.width, FileBytesFrom(*v, point));
      break;
    }
  }
}

void CountKeptFile() {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr) return;
  ManifestRecord r = ManifestRecordAt(*v, installer.recordIndex);
  if (r.flags & ManifestDecodedKnown) CountProgress(r.decodedSize);
}

void FinishProgress() {
  if (lineShown) EraseProgressLine();
}

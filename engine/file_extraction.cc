// File records: the name shown in the field, the data decoded into the file
// under targetDir, the stored stamp. The platform never writes into an
// existing file and gives a file its name only once it is complete, so a
// stop on the way (a key, a full disk, a signal, a kill) leaves no part of
// it under a real name and the previous file as it was.

#include <cerrno>

#include "clock/dos_clock.h"
#include "console/text_console.h"
#include "engine/archive_reader.h"
#include "engine/file_extraction.h"
#include "engine/group_stream.h"
#include "engine/install_plan.h"
#include "engine/install_record.h"
#include "engine/installer_state.h"
#include "engine/point_items.h"
#include "engine/progress_bar.h"
#include "engine/record_check.h"
#include "engine/record_stream.h"
#include "engine/run_report.h"
#include "engine/stops.h"
#include "engine/target_request.h"
#include "engine/walk_report.h"
#include "format/record_listing.h"
#include "platform/error_text.h"
#include "platform/target_file.h"

namespace {

// `message` holds the target path; the platform call just failed says why.
[[noreturn]] void CantWrite() { StopCantWrite(installer.message, PlatformLastFailure()); }

// Unattended: one line per file, the target path as installed; --extract:
// one line as zendrak extract gives it, the name as stored.
void ReportFile(const char* what, const char* note) {
  if (installer.extracting) {
    ExtractedEntry entry;
    entry.name = installer.message.chars;
    entry.nameLength = installer.message.length;
    entry.size = installer.decodedSize;
    entry.stamped = DosFieldsArePossible(DosWordsToFields(installer.fileTime, installer.fileDate));
    ShowExtracted(entry);
    return;
  }
  // A quiet run sends no line: none is made.
  if (!ReportsLines()) return;
  LineText(what);
  LineCp437(installer.message);
  LineText(note);
  SendLine();
}

// The file's data: its own stream, or its bytes of its zstd group.
void DecodeFileData(WriteBlockProc writer) {
  if (InGroup()) {
    DecodeGroupFile(writer);
    return;
  }
  DecodeRecordStream(writer);
  CheckDataEnd();
}

}  // namespace

// The decoder cannot be told of a failed write, so a short file must never
// reach its place: the run stops here and the unfinished file goes with it.
void FileWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  written = 0;
  if (!PlatformWriteTarget(installer.targetFile, buffer, count)) CantWrite();
  written = count;
  installer.decodedSize += count;
  NoteDecodedBytes(buffer, count);
  CountProgress(count);
}

void ExtractFile() {
  // The head is read and checked: time, date and name in hand.
  const RecordHead& head = CurrentHead();
  const uint8_t* name = head.Name();
  uint8_t nameLength = head.nameLength;
  installer.message.Assign(name, nameLength);

  // --extract writes in its second walk, below its own directory, each
  // file as a FileAlways file, its directories made and never entered
  // through a link, as zendrak extract does.
  bool extracting = installer.extracting;
  if (Planning()) {
    PlanFile();
    return;
  }
  if (!WritesFiles()) {
    DecodeFileData(CountDecoded);
    CheckDecodedEnd();
    return;
  }

  installer.displayLine.Assign(installer.message);
  installer.displayLine.PadTo(FieldWidth);
  WriteAt(installer.fieldX, installer.fieldY, installer.displayLine, installer.textAttr);

  TargetRequest request = FileRequest(name, nameLength);
  if (!RequestPath(request, installer.message))
    StopCantWrite(installer.message, PlatformErrorText(ENAMETOOLONG));

  request.keepExisting = !extracting && KindOf(installer.header.kind) == RecordKind::FileIfMissing;
  request.mode = RecordMode();
  if (request.keepExisting && PlatformEntryExists(request)) {
    RecordKept(name, nameLength);
    CountKeptFile();
    ReportFile("kept ", " (it exists)");
    return;
  }

  if (!PlatformBeginTarget(installer.targetFile, request)) CantWrite();
  DecodeFileData(FileWriter);
  CheckDecodedEnd();
  if (!PlatformFinishTarget(installer.targetFile, installer.fileTime, installer.fileDate))
    CantWrite();
  RecordFile(name, nameLength);
  ReportFile("installed ", "");
}

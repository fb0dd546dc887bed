// Reading the installer file record by record: never past the record's end
// nor into the trailer.

#include "engine/archive_reader.h"

#include <cstdint>

#include "engine/installer_state.h"
#include "engine/stops.h"
#include "platform/archive_file.h"

namespace {

// A read that returns fewer than `count` bytes counts as failed, just as a failed seek does.
bool ReadFileAt(void*, int64_t pos, uint8_t* out, uint32_t count) {
  return PlatformSeek(installer.archiveFile, pos) &&
         PlatformRead(installer.archiveFile, out, count) == count;
}

// The file was as long as the trailer says when it was opened.
const char* FileEndsEarly(void*) { return "the file ends early"; }

RecordHead head;
RecordFields fields;

}  // namespace

const ByteSource archiveSource = {ReadFileAt, FileEndsEarly, nullptr};

PayloadLayout ArchiveLayout() {
  PayloadLayout layout;
  // Rebuilt from payloadEnd, so this holds only once ReadArchiveTrailer has stored it.
  layout.fileSize = installer.payloadEnd + PayloadTrailerSize;
  layout.trailerOffset = installer.payloadEnd;
  layout.trailer = installer.trailer;
  layout.runCount = static_cast<uint16_t>(installer.trailer.recordCount);
  return layout;
}

bool ReadArchiveTrailer(int64_t fileSize, Problem& problem) {
  PayloadLayout layout;
  bool sound = ReadTrailer(archiveSource, fileSize, layout, problem);
  // Stored even when the trailer is damaged: RunInstaller reports ArchiveLayout() before it stops
  // on the problem.
  installer.trailer = layout.trailer;
  installer.payloadEnd = layout.trailerOffset;
  return sound;
}

void ReadRecordHead() {
  Problem problem;
  if (!ReadRecordHead(archiveSource, ArchiveLayout(), installer.recordIndex, installer.recordPos,
                      head, problem))
    ReportCorrupt(problem);
  installer.header = head.header;
  // Set before the record runs, because ConfirmTarget may replace it with markPos; RunChain then
  // moves recordPos to whatever it holds.
  installer.nextPos = static_cast<int32_t>(head.next);
  if (IsFileKind(head.kind)) {
    installer.fileTime = head.time;
    installer.fileDate = head.date;
  }
}

const RecordHead& CurrentHead() { return head; }

const RecordFields& CurrentFields() { return fields; }

// Relies on `head` from ReadRecordHead for the same record.
void ReadRecordFields() {
  Problem problem;
  if (!ReadRecordFields(archiveSource, ArchiveLayout(), head, BodyRule::AsRun, fields, problem))
    ReportCorrupt(problem);
  // Probe and program records leave the last text's position and attribute in place.
  if (IsTextKind(head.kind)) {
    installer.fieldX = fields.x;
    installer.fieldY = fields.y;
    installer.textAttr = fields.attr;
  }
  // After an AskDir `message` still holds earlier text, so WalkRecord takes that record's text
  // from CurrentFields().
  if (head.kind != RecordKind::AskDir) installer.message.Assign(fields.text, fields.textLength);
}

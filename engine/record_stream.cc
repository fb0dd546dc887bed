#include "engine/record_stream.h"

#include "console/text_console.h"
#include "engine/archive_reader.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "platform/archive_file.h"

void DecodeRecordStream(WriteBlockProc writer) {
  PlatformSeek(installer.archiveFile, CurrentHead().headEnd);
  LzssDecode(ArchiveReader, writer);
}

void ArchiveReader(uint8_t* buffer, uint16_t& count) {
  if (KeyWaiting()) AbortInstall();
  // Asks only for what is left of the record: a whole block and taking the
  // overshoot back would read the next records' bytes for nothing, twice
  // per record, and seek once more (a tenth of an install of small files).
  int64_t left = static_cast<int64_t>(installer.nextPos) - PlatformPosition(installer.archiveFile);
  uint32_t want = left <= 0              ? 0
                  : left < LzssBlockSize ? static_cast<uint32_t>(left)
                                         : LzssBlockSize;
  count = static_cast<uint16_t>(want == 0 ? 0 : PlatformRead(installer.archiveFile, buffer, want));
  NoteStreamBytes(buffer, count);
  if (count == 0) CheckStreamEnd();
}

void CountDecoded(uint8_t* buffer, uint16_t count, uint16_t& written) {
  installer.decodedSize += count;
  NoteDecodedBytes(buffer, count);
  written = count;
}

void CheckDataEnd() {
  if (PlatformPosition(installer.archiveFile) == installer.nextPos) return;
  Problem problem;
  problem.kind = ProblemKind::ReadFailed;
  problem.place = ProblemPlace::Record;
  problem.offset = installer.recordPos;
  problem.index = installer.recordIndex;
  problem.reason = "the data end before the record does";
  ReportCorrupt(problem);
}

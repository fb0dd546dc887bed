// Reading the installer file record by record: never past the record's end
// nor into the trailer, every byte through the manifest's check.

#include "engine/archive_reader.h"

#include <cstdint>

#include "codec/lzss.h"
#include "console/text_console.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "platform/archive_file.h"

// A read that brings fewer bytes than the format promises means the file
// ends early; reading on would hand the engine garbage. A record's bytes
// never lie in the trailer: a body that reaches there is cut, and must stop
// before anything of it is shown or written.
void ReadArchive(uint8_t* buffer, uint32_t count) {
  if (count == 0) return;
  int64_t at = PlatformPosition(installer.archiveFile);
  if (at < 0 || at + count > installer.payloadEnd ||
      PlatformRead(installer.archiveFile, buffer, count) != count)
    ReportCorrupt("the record runs into the trailer");
  NoteRecordBytes(buffer, count);
}

void SetRecordEnd(int64_t end) {
  // Positions in the file are signed 32-bit numbers.
  if (end > installer.payloadEnd || end > INT32_MAX)
    ReportCorrupt("its size reaches past the trailer");
  installer.nextPos = static_cast<int32_t>(end);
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

// Placeholder until file extraction lands: reads the record's fixed part
// and name and moves on behind the compressed data.
#include "engine/installer_state.h"
#include "platform/files.h"

void ExtractFile() {
  uint8_t fixed[FileBodyFixedSize];
  if (PlatformRead(installer.archiveFile, fixed, FileBodyFixedSize) != FileBodyFixedSize) ReportCorrupt();
  uint8_t name[255];
  if (fixed[4] && PlatformRead(installer.archiveFile, name, fixed[4]) != fixed[4]) ReportCorrupt();
  installer.nextPos = static_cast<int32_t>(static_cast<uint32_t>(installer.nextPos) + FileBodyFixedSize + fixed[4]);
}

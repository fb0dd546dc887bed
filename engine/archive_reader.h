#pragma once
// Reading the installer file, record by record, as the record loop has it
// positioned (installer.archiveFile). A read that the record or the file
// cannot give is the corrupt-file stop.

#include <cstdint>

// Reads exactly `count` bytes of the installer file at its position; fewer,
// or a read across payloadEnd, is the corrupt-file stop.
void ReadArchive(uint8_t* buffer, uint32_t count);
// Sets nextPos to the end of the current record; a record that reaches
// beyond payloadEnd is the corrupt-file stop.
void SetRecordEnd(int64_t end);
// The decoder input for every compressed record: the installer file, never
// past nextPos, with a key poll before each block.
void ArchiveReader(uint8_t* buffer, uint16_t& count);

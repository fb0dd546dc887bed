#pragma once
// The stream of a compressed record (a screen image, a file), where the
// reader located it, through the decoder: the decoder's input never reads
// past the record's end, polls for a key before each block, and hands every
// byte to the manifest's check.

#include <cstdint>

#include "codec/lzss.h"

// Decodes the current record's stream into `writer`.
void DecodeRecordStream(WriteBlockProc writer);
// The decoder's input: the installer file, never past nextPos, with a key
// poll before each block (a key is the user's abort).
void ArchiveReader(uint8_t* buffer, uint16_t& count);
// A WriteBlockProc that only counts what a stream decodes to.
void CountDecoded(uint8_t* buffer, uint16_t count, uint16_t& written);
// After a file's stream: data that end before the record does (the file
// ends first) belong to a damaged installer, the corrupt-file stop.
void CheckDataEnd();

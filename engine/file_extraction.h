#pragma once
// File records: the name shown in the field, the data decoded into the file
// under targetDir with the stored stamp.

#include <cstdint>

// The file record whose head is read (archive_reader's CurrentHead) and
// checked.
void ExtractFile();
// The decoder's output into the file being written.
void FileWriter(uint8_t* buffer, uint16_t count, uint16_t& written);

#pragma once
// The installer file (installer.archiveFile) read through the format's one
// reader (format/installer_reader.h): the trailer, each record's head and
// fields. What the reader finds wrong is the corrupt-file stop.

#include <cstdint>

#include "format/installer_reader.h"

// The installer file as the reader reads it: pread through the platform's
// one buffer, the position kept in memory.
extern const ByteSource archiveSource;
// The outline the trailer gave: payloadEnd, the trailer, the file's size.
PayloadLayout ArchiveLayout();

// At start-up: the trailer of a file of `fileSize` bytes into `installer`
// (trailer, payloadEnd). False, with `problem`, when it is damaged.
bool ReadArchiveTrailer(int64_t fileSize, Problem& problem);

// The head of the record at recordPos with index recordIndex: `header`,
// `nextPos`, and for the file kinds `fileTime`, `fileDate`; the head itself
// (its bytes, the file's name, where its stream starts) in CurrentHead().
void ReadRecordHead();
const RecordHead& CurrentHead();
// The fields of the current text, probe or program record, read as the
// installer reads them: fieldX, fieldY, textAttr, and the text, probe name
// or command in `message` (not for AskDir). All of them, an AskDir's
// default directory too, in CurrentFields() until the next record's.
void ReadRecordFields();
const RecordFields& CurrentFields();

#pragma once
// --check, --list and --extract: the installer's own walk over its chain,
// every stream decoded and every checksum of a manifest verified, nothing
// shown, written, searched or started. What a run would stop at is
// reported with the record's index and offset.

#include <cstdint>

#include "format/record_listing.h"

// A WriteBlockProc that only counts what a stream decodes to.
void CountDecoded(uint8_t* buffer, uint16_t count, uint16_t& written);
// At the start, the file's size known (-1: not), nothing read yet.
void BeginChainWalk(int64_t fileSize);
// With the trailer read, before it is judged.
void WalkTrailer();
// With the manifest loaded (or found absent): the listing's head.
void WalkManifest();
// After each record, its position and index still its own: the
// manifest's items made in front of it, then the record.
void WalkRecord();
// After the last record: the chain must end at the trailer; the items made
// after the last record.
void WalkChainEnd();
// The walk done: ends the process but for --extract, whose files are
// written next.
void FinishChainWalk();
// --extract, the chain found sound: the directory made and opened, and
// the second walk, which writes the files, begun.
void BeginExtraction();
// --version, with the trailer read and sound.
[[noreturn]] void ShowRecordCount();
// While the manifest and the image in front of it are checked, the place a
// problem names instead of a record ("manifest at offset N"); null: the
// records again.
void WalkPlace(const char* name, int64_t offset);
// "PATH: record I at offset N: problem" on standard error (and, listing,
// the totals so far first); exit status 1.
[[noreturn]] void ReportProblem(const char* problem);
// --extract: one line for what was written, as zendrak extract gives it.
void ShowExtracted(const ExtractedEntry& entry);

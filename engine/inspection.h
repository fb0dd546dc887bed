#pragma once
// --check and --list: the installer's own walk over its chain, every
// stream decoded, nothing shown, written, searched or started. What a run
// would stop at is reported with the record's index and offset.

#include <cstdint>

// A WriteBlockProc that only counts what a stream decodes to.
void CountDecoded(uint8_t* buffer, uint16_t count, uint16_t& written);
// With the trailer read, before it is judged: the listing's head.
void BeginInspection();
// After each record, its position and index still its own.
void InspectRecord();
// After the last record: the chain must end at the trailer. Ends the
// process but for --extract, whose files are written next.
void FinishInspection();
// --version, with the trailer read and sound.
[[noreturn]] void ShowRecordCount();
// "PATH: record I at offset N: problem" on standard error (and, listing,
// the totals so far first); exit status 1.
[[noreturn]] void ReportProblem(const char* problem);

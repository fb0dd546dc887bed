#pragma once
// What the manifest puts at points of the chain besides the tree: licences
// the user accepts before the run goes on (engine/licence_pager.h) and
// progress bars (engine/progress_bar.h), each before the record of its
// point runs. Without a manifest there are none.

#include <cstdint>

// Before the chain runs, in every mode: every licence decoded against its size and
// checksum (a damaged one is the corrupt-file stop), and unattended,
// without --accept, the refusal, before anything is shown, written,
// searched or started. An unattended run on a terminal starts its
// progress line here.
void BeginPointItems();
// --license: every licence, in the order they are asked, as UTF-8 on
// standard output, or on standard error that there is none; then the end.
[[noreturn]] void PrintLicences();
// Before the record of index `point` runs: its licences shown (those not
// accepted yet), its bar started.
void RunPointItems(uint32_t point);
// A FileIfMissing file that is kept: its bytes count as written.
void CountKeptFile();
// At the normal end: the progress line goes.
void FinishProgress();

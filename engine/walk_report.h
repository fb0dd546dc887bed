#pragma once
// The lines of the walks that only read (--check, --list, --extract,
// --version), as zendrak check, list and extract give them: the listing,
// the files written, "sound", and the problem that ends a walk.

#include <cstdint>

#include "format/installer_reader.h"
#include "format/problems.h"
#include "format/record_listing.h"

// At the start, the file's size known (-1: not), nothing read yet.
void BeginWalkReport(int64_t fileSize);
// With the trailer read, before it is judged.
void ReportLayout(const PayloadLayout& layout);
// The manifest as far as it was read: null for none (a plain installer).
void ReportManifest(const ListedManifest* manifest);

// --list: the head, once, as soon as what it shows is known (or at a
// problem before).
void ShowListingHead();
// --list: a record's line, counted in the totals; a directory's or link's.
void ListRecord(const ListedRecord& record);
void ListTreeItem(const ListedTreeItem& item);
// The walk done: --list's foot, --check's "PATH: sound, N records".
void FinishWalkReport();
// --version: "payload: N records"; exit status 0.
[[noreturn]] void ShowRecordCount();
// "PATH: PLACE: PROBLEM" on standard error (and, listing, the head and the
// totals so far first); exit status 1.
[[noreturn]] void ReportProblem(const Problem& problem);
// --extract: one line for what was written, as zendrak extract gives it.
void ShowExtracted(const ExtractedEntry& entry);

#pragma once
// --plan (docs/options.md): what an unattended install would do, with
// nothing written and nothing started. The chain runs as --unattended runs
// it (the search, the confirmations, --target), and every entry is looked
// at where it would go, as the writer would walk there: a file new,
// replaced or kept, a directory made or there, a link made or replaced, or
// refused, with the stop the install would make there in its own words; the
// room each file system would need against what it has; each program, and
// whether it could start (--noexec, a file system mounted noexec). Lines on
// standard output, or one JSON document (--json). Exit status 0 when the
// install would run through, 1 when it would stop, the reason given.

#include <cstdint>

#include "format/record_listing.h"

// Before the chain: the licences the install would ask to accept, and
// without --accept, `refusal` as the stop it would make before its first
// write; the plan goes on to show what the install would do once accepted.
void PlanLicences(const char* refusal);
// The file record being run (its head read and checked).
void PlanFile();
// A directory or link of the manifest, at its point (ForManifestItemsAt's).
void PlanTreeItem(const ListedTreeItem& item, uint32_t index, void* context);
// The RunProgram record being run (its command in `message`).
void PlanProgram();
// The chain walked: the room and the verdict. Ends the process with exit
// status 1 when the install would stop; returns when it would run through.
void FinishPlan();
// A stop on the way (a damaged record, no target directory ...), which the
// install would make too: the plan ends with it; the stop goes on.
void StopPlan();

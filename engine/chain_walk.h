#pragma once
// --check, --list and --extract: the installer's own walk over its chain,
// every stream decoded and every checksum of a manifest verified, nothing
// shown, written, searched or started. What a run would stop at, and what
// zendrak check refuses besides (a name that leaves the target directory, a
// screen image of another size, a chain that ends before the trailer), is
// reported with its place, as zendrak check names it.

#include <cstdint>

// With the manifest loaded (or found absent): the listing's head.
void WalkManifest();
// After each record, its position and index still its own: the record
// judged and listed, then the manifest's items made in front of the next.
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

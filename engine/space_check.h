#pragma once
// The room an install needs, against what its file systems have, before
// its first write (docs/options.md, "Free space"): with a manifest, the
// bytes of every file as installed (the manifest's sizes, each rounded up
// to the file system's block), a block for each directory and long link,
// an inode for each entry, the install log; files it replaces are taken
// into account, each freeing its blocks once the new one is in place. A
// shortfall is "ERROR! Not enough space in DIR: N MB needed, M MB free"
// (or inodes), exit 1, with nothing written.
//
// The check is cheap where it can be: it first counts as if every entry
// were new, which is the most an install can need; only when that does not
// fit an existing target directory, or when file systems are mounted below
// it, does it look at every entry there (a name's file system is its
// deepest mount point). A disk that fills during the install (another
// writer) still stops it cleanly, by the write error and its reason.

#include <cstdint>

#include "format/installer_reader.h"
#include "platform/file_system.h"
#include "text/short_str.h"

// A file system the install writes to, and what the install needs of it.
struct SpaceGroup {
  SpaceOnDisk space;
  // The names that go there begin with this ("" for the target's own).
  uint8_t prefix[255] = {};
  int prefixLength = 0;
  // What the entries so far add, net, and the most they added at any time:
  // a file that replaces one takes its room before the old one's is free.
  int64_t bytes = 0, inodes = 0;
  uint64_t neededBytes = 0, neededInodes = 0;
  int sharedWith = -1;  // an earlier group on the same file system, counted there
};

constexpr int MaxSpaceGroups = 8;

struct SpaceTally {
  SpaceGroup groups[MaxSpaceGroups];
  int count = 0;
  int missingSteps = 0;  // directories of the target's path that are not there yet
  bool targetExists = false;
};

// The file systems of the target directory `osDir` (made or not) and those
// mounted below it. False when none can be looked at.
bool StartSpaceTally(SpaceTally& tally, const char* osDir);
// An entry named `name` (CP437, relative to the target directory): `size`
// bytes (rounded up to the block of its file system; `wholeBlock` for one
// block whatever the size) and `inodes` it takes, and what it frees once in
// place.
void TallyEntry(SpaceTally& tally, const uint8_t* name, int length, uint64_t size, bool wholeBlock,
                uint64_t inodes, uint64_t freedBytes, uint64_t freedInodes);
// The install's own: the target's missing directories, .zendrak and the
// log (with `logs`).
void TallyOwnEntries(SpaceTally& tally, bool logs);
// The first file system whose room is short (`inodes` when its inodes
// are), or -1.
int ShortGroup(const SpaceTally& tally, bool& inodes);
// The directory of group `g` as a message names it: `dir`, the target
// directory as the run holds it (CP437), and the mount point's path below
// it, without the '/' at the end.
void GroupDirectory(const SpaceTally& tally, int g, const uint8_t* dir, int length,
                    ShortStr<255>& where);
// "ERROR! Not enough space in DIR: N MB needed, M MB free" (or inodes) for
// group `g`, and the stop that shows it.
void ShortOfSpaceMessage(const SpaceTally& tally, int g, bool inodes, const uint8_t* dir,
                         int length, ShortStr<255>& message);
[[noreturn]] void StopShortOfSpace(const SpaceTally& tally, int g, bool inodes, const uint8_t* dir,
                                   int length);
// "8.4 MB" of `bytes`: rounded up (`up`) or down; two decimals below 1 MB,
// one below 100 MB.
void FormatMegabytes(uint64_t bytes, bool up, char* out, int cap);

// The pre-flight check, for every record: what its line adds to the log.
void NoteRecordSpace(const RecordHead& record);
// Whether the manifest gives every file's size, so that the room can be
// known.
bool SpaceIsKnown();

// Before the first write into the target directory `dir` (CP437, as the
// run holds it): the install with its log. Once per target directory.
void CheckSpaceBeforeWriting(const uint8_t* dir, int length);
// Before --extract makes its directory (the OS's path): the files and the
// tree, no log.
void CheckExtractSpace(const char* osDir);

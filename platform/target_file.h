#pragma once
// Installing one file so that a stop at any point leaves the previous file,
// if any, exactly as it was: a file that replaces one is written beside it
// under a temporary name and renamed over it only when complete; a new file
// is created exclusively and removed again if the run stops before it is
// complete. Paths are CP437 bytes, as the engine holds them; one target is
// in progress at a time.

#include <cstdint>

#include "platform/files.h"

// True when a directory entry of that name exists: a file, a link (whether
// or not it leads anywhere) or a directory.
bool PlatformEntryExists(const uint8_t* path, int length);

// Prepares writing `path`: refuses a directory and a read-only file (no
// write bit, also for root) and creates the file to write. `ifMissing`
// (FileIfMissing) never replaces an entry that appears meanwhile. False,
// with nothing created, when the file cannot be written.
bool PlatformBeginTarget(PlatformFile& file, const uint8_t* path, int length, bool ifMissing);

// Writes all `count` bytes; false when fewer could be stored.
bool PlatformWriteTarget(PlatformFile& file, const uint8_t* data, uint32_t count);

// Stamps the file with the MS-DOS time and date (local time; an impossible
// stamp is left unset), gives it its permission bits, closes it and puts it
// in place. False when it could not be put in place; then nothing of it is
// left and the target is as it was.
bool PlatformFinishTarget(PlatformFile& file, uint16_t dosTime, uint16_t dosDate);

// Fault injection for the headless runner: after `bytes` bytes in all,
// target writes fail as on a full disk. Negative: never.
void PlatformFailWritesAfter(int64_t bytes);


#pragma once
// Installing one file so that nothing unfinished ever stands under a real
// name, whatever ends the process: the file is written without a name (or,
// where the file system cannot, under a temporary one) and put in place only
// when it is complete and stamped. A file it replaces stays exactly as it was
// until then. One target is in progress at a time; its writes are gathered in
// static buffers, a large file's written by a thread started with the
// program while the next fills, so nothing is allocated.

#include <cstdint>

#include "platform/target_dirs.h"

struct PlatformTarget {
  int fd = -1;
};

// A missing target directory (`dir`) is made, with its parents (0777 less
// the umask), when the first entry goes into it.

// True when a directory entry of that name exists: a file, a link (whether
// or not it leads anywhere) or a directory.
bool PlatformEntryExists(const TargetRequest& request);

// Creates the file to write. A caller with keepExisting has asked
// PlatformEntryExists first. False, with nothing created and errno set, when
// the file cannot be made there (no such directory, no write access ...).
bool PlatformBeginTarget(PlatformTarget& target, const TargetRequest& request);

// Adds `count` bytes; false when they, or bytes gathered before, could not
// be stored (a full disk). Once false, always false for this target.
bool PlatformWriteTarget(PlatformTarget& target, const uint8_t* data, uint32_t count);

// Writes what is gathered, stamps the file with the MS-DOS time and date
// (local time; an impossible stamp is left unset), gives it its permission
// bits and owner, and puts it in place. What stands under the name is
// replaced (a link itself, never what it leads to), except a directory
// (EISDIR) and, unless the request said replaceReadOnly, a read-only file,
// one with no write bit, also for root (EACCES). False, with errno set, when it could not be put in
// place: then nothing of it is left and the target is as it was. The target is closed either way.
bool PlatformFinishTarget(PlatformTarget& target, uint16_t dosTime, uint16_t dosDate);

// What the last target that PlatformFinishTarget put in place did there.
enum class TargetOutcome : uint8_t {
  New,       // the name was free
  Replaced,  // it replaced what stood under the name
  Kept,      // FileIfMissing: an entry that appeared meanwhile stayed, the file was dropped
};
TargetOutcome PlatformLastTargetOutcome();
// What the regular file it replaced was, as it stood there.
struct ReplacedFile {
  bool known = false;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
  int64_t changed = 0;   // its inode's last change
};
ReplacedFile PlatformLastReplacedFile();

// Drops an unfinished target: nothing of it stays.
void PlatformAbandonTarget(PlatformTarget& target);

// Whether a file that begins with the `count` bytes at `head` is one the
// system can start (a "#!" script or an ELF program): without a manifest,
// such a new file gets the execute bits.
bool PlatformLooksLikeProgram(const uint8_t* head, uint32_t count);

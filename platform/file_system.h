#pragma once
// The file systems an install writes to: the room they have (statvfs), and
// the mounts that lie below a target directory, so that an install that
// would fill a disk stops before it writes anything (engine/space_check.h).
// Paths are in the OS's encoding.

#include <cstdint>

struct SpaceOnDisk {
  uint64_t device = 0;     // tells file systems apart
  uint64_t blockSize = 0;  // what a file's size is rounded up to (f_frsize)
  // What this process may fill: the blocks and inodes free to a user
  // (f_bavail, f_favail), or to root, who may take the reserve as well
  // (f_bfree, f_ffree), as the kernel lets each write.
  uint64_t freeBytes = 0;
  uint64_t freeInodes = 0;
  bool countsInodes = false;  // some file systems have no fixed number (f_files 0)
  bool noExec = false;        // mounted noexec: no program there can be started
  bool readOnly = false;
  // Whether this process may make entries in the directory looked at (the
  // nearest existing one).
  bool writable = false;
};

// The file system that the directory `osDir` ("": the current one) is on,
// or will be on once it is made: that of its nearest existing ancestor,
// whose length in bytes `existing` gets (0: the current directory, for a
// relative path none of which exists). False, errno set, when not even
// that can be looked at.
bool PlatformSpaceOf(const char* osDir, SpaceOnDisk& space, size_t& existing);

// A mount point below a directory: its path relative to the directory, with
// its '/' ("data/"), and its file system.
struct MountBelow {
  uint8_t path[255];
  int length = 0;
  SpaceOnDisk space;
};

// The mount points below the existing directory `osDir` (its real place,
// links in its path followed), from the machine's mount table: at most
// `max` of them, the first in the table; a mount point whose relative path
// has no CP437 form or is longer than 254 is left out (no name of an
// installer can lead into it). Returns how many.
int PlatformMountsBelow(const char* osDir, MountBelow* out, int max);

// The bits the process's umask takes from every file and directory it makes.
uint16_t PlatformCreationMask();

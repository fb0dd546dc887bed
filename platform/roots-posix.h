#pragma once
// What the directory walk (dirs-posix.cc) takes from the mount table
// (roots-posix.cc): where a directory lies, whether an automount point may
// lie in it, and a root's path as the OS spells it.

#include <cstddef>
#include <cstdint>

// Where a directory or a name lies: its file system (the device), its mount
// (the mount id tells bind mounts of the same file system apart; kernels
// before 5.8 lack it) and its inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t mountId = 0;
  uint64_t inode = 0;
  bool hasMountId = false;
  bool isDir = false;
};

// statx of `name` relative to `at` (fstatat where the kernel lacks statx);
// `flags` are the AT_ flags of both.
bool IdentifyAt(int at, const char* name, int flags, FileIdentity& id);

// True when an automount point may lie in the directory. The first call of
// a run reads the machine's mount table.
bool MayHoldAutomount(const FileIdentity& dir);

// A root's path in the OS's encoding, ending in '/'; null for an index
// outside the table.
const char* RootOsPath(int index);

// Every mount point of the machine's mount table, decoded (absolute, no
// NUL), with its file system type; false when no table can be read.
bool ForEachMountPoint(void (*each)(const char* mountPoint, size_t length, const char* type));

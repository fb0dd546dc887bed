#pragma once
// The roots of the directory search: the process's root and the mount
// points of the machine's real file systems, read from its mount table, or
// those platform/roots_testing.h gives. Paths are CP437 bytes, translated
// here; nothing allocates.

#include <cstdint>

constexpr int MaxRoots = 64;
// A root's or a directory's path with its '/' holds at most this many
// characters; a name appended to a path must leave room for the '/'.
constexpr int DirPathRoom = 67;

// The number of roots. The first call of a run reads the mount table.
int PlatformRootCount();
// A root's path in CP437, ending in '/' ("/", "/mnt/data/").
const uint8_t* PlatformRootPath(int index, int& length);
// True when the root exists now and is a directory.
bool PlatformRootExists(int index);

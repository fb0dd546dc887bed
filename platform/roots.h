#pragma once
// The roots of the directory search: the process's root and the mount
// points of the machine's real file systems, read from its mount table, or
// the directories the headless runner gives. Paths are CP437 bytes, translated here; nothing
// allocates.

#include <cstdint>

// Replaces the machine's roots (the mount points of its real file systems)
// with the given directories, in that order. For the headless runner.
// A relative path counts from the current directory at the time of the
// call. A count of 0 goes back to the machine's roots.
void PlatformOverrideRoots(const char* const* given, int count);

constexpr int MaxRoots = 64;
// A root's or a directory's path with its '/' holds at most this many
// characters; a name appended to a path must leave room for the '/'.
constexpr int DirPathRoom = 67;

// Reads the roots from a mount table in the format of /proc/self/mountinfo
// (or, when that gives none, of /proc/mounts) instead of the machine's,
// "/" among them as always. For tests; false when the file cannot be read.
bool PlatformLoadRootsFrom(const char* mountTable);

// Reads the automount points from a mount table (either format) instead of
// the machine's, which the first walk of a run reads otherwise. For tests;
// false when the file cannot be read (every directory then counts as one
// that may hold an automount point).
bool PlatformLoadAutomountsFrom(const char* mountTable);

// The number of roots. The first call of a run reads the mount table.
int PlatformRootCount();
// A root's path in CP437, ending in '/' ("/", "/mnt/data/").
const uint8_t* PlatformRootPath(int index, int& length);
// True when the root exists now and is a directory.
bool PlatformRootExists(int index);

#pragma once
// Other roots than the machine's, for the headless runner and the tests;
// the installer never includes this. Each replaces what the mount table
// gave (platform/roots.h) until the next one.

// Replaces the machine's roots (the mount points of its real file systems)
// with the given directories, in that order. A relative path counts from
// the current directory at the time of the call. A count of 0 goes back to
// the machine's roots.
void PlatformOverrideRoots(const char* const* given, int count);

// Reads the roots from a mount table in the format of /proc/self/mountinfo
// (or, when that gives none, of /proc/mounts) instead of the machine's,
// "/" among them as always. False when the file cannot be read.
bool PlatformLoadRootsFrom(const char* mountTable);

// Reads the automount points from a mount table (either format) instead of
// the machine's, which the first walk of a run reads otherwise. False when
// the file cannot be read (every directory then counts as one that may hold
// an automount point).
bool PlatformLoadAutomountsFrom(const char* mountTable);

#pragma once
// Roots, directories and the current directory, for the directory search.

// Replaces the machine's roots (the mount points of its real file systems)
// with the given directories, in that order. For the headless runner.
void PlatformOverrideRoots(const char* const* roots, int count);

#pragma once
// Creating a target directory that does not exist yet, with its parents.

#include <cstdint>

// Makes the directory `path` (CP437 bytes, as the engine holds them) and
// every missing directory above it, as `mkdir -p` does, following the path
// as given. True when it is a directory afterwards, also when it was one
// already.
bool PlatformMakeDirectories(const uint8_t* path, int length);

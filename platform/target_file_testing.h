#pragma once
// Fault injection into platform/target_file.h, for the headless runner and
// the tests; the installer never includes this.

#include <cstdint>

// After `bytes` bytes in all, target writes fail as on a full disk.
// Negative: never.
void PlatformFailWritesAfter(int64_t bytes);
// Every target is written under a temporary name, as on a file system that
// cannot make a file without a name.
void PlatformRefuseUnnamedFiles(bool refuse);

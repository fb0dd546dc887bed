#pragma once
// The rule for stored file names that may be written below a directory.

#include <cstdint>

// Null when the CP437 name, put behind a directory, stays below it; else
// why not: absolute, a ".." step.
const char* LeavingNameText(const uint8_t* name, int length);

// Null when the CP437 name names a file inside the directory it is put in;
// else why not: empty, a zero byte, absolute, a ".." step, a directory's
// name.
const char* UnsafeNameText(const uint8_t* name, int length);

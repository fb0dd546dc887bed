#pragma once
// The system's texts for error numbers, for the C library's own names of
// them in the stub (platform/stub_libc-posix.cc) as for PlatformErrorText.

#include <cstddef>

// The text of a known error number; null for any other.
const char* KnownErrorText(int error);
// "Unknown error N", cut to `cap` as snprintf cuts.
void UnknownErrorText(int error, char* out, size_t cap);

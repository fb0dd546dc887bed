#pragma once
// Writing a whole buffer to a descriptor, however the kernel splits it.

#include <cstddef>
#include <cstdint>

// Writes `count` bytes at the descriptor's position or, with an `offset` of
// 0 or more, at that offset (the position stays); a write that a signal
// interrupts goes on. False, with errno set, when not all could be written
// (ENOSPC when the file took no more). Async-signal-safe.
bool WriteAll(int fd, const void* data, size_t count, int64_t offset = -1);

#pragma once
// Small file helpers of the tool.

#include <cstdint>
#include <string>
#include <vector>

// A descriptor of `path` if it is a regular file of at most `limit` bytes,
// and its size; -1 with the reason in `error` otherwise.
int OpenRegularFile(const std::string& path, uint64_t limit, uint64_t& size, std::string& error);

// The whole of a regular file of at most `limit` bytes; false with the
// reason in `error`. Positions in an installer are signed 32-bit, so no
// file the tool reads can be of use beyond that.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t limit = 0x7FFFFFFF);
// Opens `path` for reading when it is a regular file of at most `limit`
// bytes (a pipe or a device could deliver bytes for ever); -1 with the
// reason in `error` otherwise.
int OpenRegularFile(const std::string& path, uint64_t limit, uint64_t& size, std::string& error);

// The directory part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path);
// `path` as seen from `dir`: absolute paths stay as they are.
std::string ResolveFrom(const std::string& dir, const std::string& path);
// The directory that holds the running program.
std::string OwnDirectory();

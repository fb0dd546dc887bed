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
// A regular file of at most `limit` bytes mapped read-only, for the
// installers the tool reads: nothing is copied, and a large installer
// costs no memory of its own. (Should another process cut the file short
// meanwhile, reading past its new end ends the tool with SIGBUS, as with
// any mapped file.)
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // False with the reason in `error`, as ReadWholeFile.
  bool Map(const std::string& path, std::string& error, uint64_t limit = 0x7FFFFFFF);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;
};

// The directory part of a path, "." when it has none.
std::string DirectoryOf(const std::string& path);
// `path` as seen from `dir`: absolute paths stay as they are.
std::string ResolveFrom(const std::string& dir, const std::string& path);
// The directory that holds the running program.
std::string OwnDirectory();

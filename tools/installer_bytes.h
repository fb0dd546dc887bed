#pragma once
// The installer that list, check, extract and preview read: a file read
// piece by piece through the installer's own bounded buffer, or bytes in
// memory (tests, fuzz targets). Never mapped: a file that another process
// cuts short meanwhile gives a short read, which the commands report as a
// problem, where a mapping would end the tool with SIGBUS; and a large
// installer costs no memory of its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/installer_reader.h"
#include "platform/archive_file.h"

class InstallerBytes {
 public:
  virtual ~InstallerBytes() = default;
  // As it was when the file was opened.
  int64_t Size() const { return size_; }
  // Exactly `count` bytes at `pos`; false when they lie beyond Size() or
  // the file gives fewer, with Error() naming the bytes and why.
  virtual bool ReadAt(int64_t pos, uint8_t* out, size_t count) = 0;
  const std::string& Error() const { return error_; }

 protected:
  // Sets Error() for bytes [pos, pos + count) and returns false.
  bool Fail(int64_t pos, size_t count, const std::string& why);
  // The same for a file that is `now` bytes long, shorter than when it was
  // opened.
  bool Cut(int64_t pos, size_t count, int64_t now);
  // Whether [pos, pos + count) lies inside Size(); false with Error() set.
  bool Inside(int64_t pos, size_t count);
  int64_t size_ = 0;
  std::string error_;
};

class MemoryBytes : public InstallerBytes {
 public:
  MemoryBytes(const uint8_t* data, size_t size);
  bool ReadAt(int64_t pos, uint8_t* out, size_t count) override;

 private:
  const uint8_t* data_;
};

class FileBytes : public InstallerBytes {
 public:
  FileBytes() = default;
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // A regular file of any size: the format's reader keeps a plain
  // installer's positions below 2 GiB, and a zstd installer's manifest holds
  // positions beyond. False with the reason in `error`.
  bool Open(const std::string& path, std::string& error);
  bool ReadAt(int64_t pos, uint8_t* out, size_t count) override;

 private:
  PlatformFile file_;
};

// `bytes` as the format's reader reads them; a failure in the words of
// Error().
ByteSource SourceOf(InstallerBytes& bytes);
// The reader's buffer for long reads (checksums): a piece of at least the
// platform's buffer goes straight into place.
constexpr uint32_t ReadPieceSize = 256 * 1024;
uint8_t* ReadPiece();

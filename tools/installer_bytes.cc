/*
 * Gives bounded reads over memory or an open file, with one error text per object that says which
 * bytes failed and why. Each ReadAt first passes Inside, which measures against the size taken at
 * the start, so a later change of the file's length shows up as a short read. SourceOf wraps
 * either kind in callbacks for the format's reader.
 */
#include "tools/installer_bytes.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tools/file_util.h"

// The range is shown with its last byte included: pos 100 and count 16 give "100..115".
bool InstallerBytes::Fail(int64_t pos, size_t count, const std::string& why) {
  error_ = "cannot read bytes " + std::to_string(pos) + ".." +
           std::to_string(pos + static_cast<int64_t>(count) - 1) + ": " + why;
  return false;
}

bool InstallerBytes::Cut(int64_t pos, size_t count, int64_t now) {
  return Fail(pos, count,
              "the file is " + std::to_string(now) + " bytes now, " + std::to_string(size_) +
                  " when it was opened (it was cut while it was read)");
}

bool InstallerBytes::Inside(int64_t pos, size_t count) {
  // Subtracting from size_ avoids the overflow that pos + count could have. With size_ 100 and pos
  // 90, count 10 passes and 11 does not.
  if (pos >= 0 && pos <= size_ && count <= static_cast<uint64_t>(size_ - pos)) return true;
  return Fail(pos, count, "they lie past the end of the file");
}

MemoryBytes::MemoryBytes(const uint8_t* data, size_t size) : data_(data) {
  size_ = static_cast<int64_t>(size);
}

bool MemoryBytes::ReadAt(int64_t pos, uint8_t* out, size_t count) {
  if (!Inside(pos, count)) return false;
  if (count > 0) std::memcpy(out, data_ + pos, count);
  return true;
}

FileBytes::~FileBytes() { PlatformClose(file_); }

bool FileBytes::Open(const std::string& path, std::string& error) {
  PlatformClose(file_);
  uint64_t size = 0;
  int fd = OpenRegularFile(path, UINT64_MAX, size, error);
  if (fd < 0) return false;
  // Read from the start to the end, as a mapping was told.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  PlatformAdoptFile(file_, fd);
  size_ = static_cast<int64_t>(size);
  return true;
}

bool FileBytes::ReadAt(int64_t pos, uint8_t* out, size_t count) {
  if (!Inside(pos, count)) return false;
  // Requests are pieces of a record or the manifest: far below 4 GiB.
  uint32_t want = static_cast<uint32_t>(count);
  // Cleared so that a short read, which sets no errno, is not reported with the text of an older
  // error.
  errno = 0;
  if (count == 0 || (PlatformSeek(file_, pos) && PlatformRead(file_, out, want) == want))
    return true;
  // Saved before the size is asked for, as that call may change errno.
  int error = errno;
  int64_t now = PlatformFileSize(file_);
  if (now >= 0 && now < pos + static_cast<int64_t>(count)) return Cut(pos, count, now);
  return Fail(pos, count, error ? std::strerror(error) : "the file gave fewer bytes");
}

namespace {

bool ReadBytesAt(void* context, int64_t pos, uint8_t* out, uint32_t count) {
  return static_cast<InstallerBytes*>(context)->ReadAt(pos, out, count);
}

const char* BytesError(void* context) {
  return static_cast<InstallerBytes*>(context)->Error().c_str();
}

}  // namespace

// The source keeps the address of `bytes`, which must therefore outlive it.
ByteSource SourceOf(InstallerBytes& bytes) { return {ReadBytesAt, BytesError, &bytes}; }

// One static buffer for all callers: its contents last only until the next use.
uint8_t* ReadPiece() {
  static uint8_t piece[ReadPieceSize];
  return piece;
}

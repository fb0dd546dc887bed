#pragma once
// An installer in memory that another process cuts short: once
// `intactReads` reads have been made, whatever lies at or past `cut`
// cannot be read any more.

#include <cstring>

#include "tools/installer_bytes.h"

class CutBytes : public InstallerBytes {
 public:
  CutBytes(const uint8_t* data, size_t size, int64_t cut, int intactReads)
      : data_(data), cut_(cut), intactReads_(intactReads) {
    size_ = static_cast<int64_t>(size);
  }

  bool ReadAt(int64_t pos, uint8_t* out, size_t count) override {
    if (!Inside(pos, count)) return false;
    if (reads_++ >= intactReads_ && pos + static_cast<int64_t>(count) > cut_)
      return Cut(pos, count, cut_);
    if (count > 0) std::memcpy(out, data_ + pos, count);
    return true;
  }

 private:
  const uint8_t* data_;
  int64_t cut_;
  int intactReads_;
  int reads_ = 0;
};

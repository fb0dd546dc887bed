#pragma once
// The files of a zstd group (docs/format.md), for the installer and the tool
// alike: the group's frame read from its carriers through a ByteSource and
// decoded by the codec (codec/zstd_decoder.h), a block at a time, so that
// the caller can look for a key between blocks. Each carrier's bytes are
// checked against its dataHash when its last byte is read, since the file
// may change under a running installer; at the group's last file the frame
// must end. What a file decodes to the caller checks against the entry's
// decodedSize and decodedHash, as for a file of its own stream. Files come in chain order: one
// whose bytes lie further on is reached by dropping what lies before it (a FileIfMissing file that
// was kept); one before (a ConfirmDir's Space jumped back), or another group's, begins its group's
// frame again. Nothing is allocated: the decoder's memory is reserved by the caller, for the
// largest window of the manifest's groups.

#include <cstddef>
#include <cstdint>

#include "codec/zstd_decoder.h"
#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "format/problems.h"
#include "format/xxh64.h"

struct GroupReader {
  ZstdDecoder decoder;  // reserved by the caller
  // Where the group's bytes are read.
  ByteSource source{};
  const ManifestView* view = nullptr;
  int64_t trailerOffset = 0;
  bool verify = true;
  uint32_t carrier = 0, lastCarrier = 0;  // the carrier being read; one past the last
  int64_t pos = 0, end = 0;               // of its bytes
  Xxh64State carrierHash;
  bool readFailed = false;
  Problem readProblem;
  // Which frame is being decoded and how far.
  uint32_t group = ManifestNoGroup;
  uint32_t nextFile = 0;  // the file whose bytes come next
  // The file asked for, and the one in front of it being dropped.
  uint32_t file = 0;
  uint64_t fileLeft = 0;
  bool fileDone = false;
  bool dropping = false;
  uint64_t dropLeft = 0;
};

// The largest window of the manifest's groups, 0 without groups: what the
// caller reserves (ZstdReserve).
int LargestGroupWindowLog(const ManifestView& view);

// Makes file record `index` of a group of `view` (sound) the one whose bytes
// come next, read through `source`. `verify` false leaves the carriers
// unchecked (the benchmark's stub without checksums).
void BeginGroupFile(GroupReader& r, const ByteSource& source, const ManifestView& view,
                    int64_t trailerOffset, uint32_t index, bool verify = true);

enum class GroupStep {
  Dropped,  // bytes in front of the file decoded and dropped: ask again
  Block,    // `made` bytes of the file in `out`
  FileEnd,  // the file is complete and sound
  Damaged,  // `problem` says what, at which record
};
// The next step of the file, at most `size` bytes into `out`.
GroupStep ReadGroupFile(GroupReader& r, uint8_t* out, size_t size, size_t& made, Problem& problem);
// After a stop (or for another installer): the next file begins its group.
void ForgetGroup(GroupReader& r);

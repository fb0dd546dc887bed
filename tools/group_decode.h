#pragma once
// The files of zstd groups for check, list and extract: the installer's own
// group reader (format/group_reader.h) over the tool's bytes, the decoder's
// memory reserved once for the largest window of the manifest.

#include <cstdint>
#include <vector>

#include "format/group_reader.h"
#include "tools/installer_bytes.h"
#include "tools/stream_decode.h"

class ToolGroupDecoder {
 public:
  ToolGroupDecoder() = default;
  ~ToolGroupDecoder();
  ToolGroupDecoder(const ToolGroupDecoder&) = delete;
  ToolGroupDecoder& operator=(const ToolGroupDecoder&) = delete;

  // The bytes of file record `index`, a file of a group of the sound
  // manifest `view`, into `sink` (null: counted only) and `hash`, `decoded`
  // of them; the caller judges them against the entry (CompareDecoded).
  // False with `problem` (at the record, or at a carrier) when the group's
  // data cannot be read or are damaged.
  bool DecodeFile(InstallerBytes& bytes, const ManifestView& view, int64_t trailerOffset,
                  uint32_t index, StreamSink sink, void* context, Xxh64State* hash,
                  uint64_t& decoded, Problem& problem);
  // The last failure was the tool's: no memory for the decoder.
  bool NoMemory() const { return noMemory_; }

 private:
  GroupReader reader_;
  std::vector<uint8_t> block_ = std::vector<uint8_t>(256 * 1024);
  bool noMemory_ = false;
};

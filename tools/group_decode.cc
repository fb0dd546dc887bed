/*
 * Decodes one file of a zstd group block by block, handing each block to the hash and the sink in
 * file order. The decoder and the block buffer stay with the object from one file to the next.
 */
#include "tools/group_decode.h"

ToolGroupDecoder::~ToolGroupDecoder() { ZstdRelease(reader_.decoder); }

bool ToolGroupDecoder::DecodeFile(InstallerBytes& bytes, const ManifestView& view,
                                  int64_t trailerOffset, uint32_t index, StreamSink sink,
                                  void* context, Xxh64State* hash, uint64_t& decoded,
                                  Problem& problem) {
  decoded = 0;
  noMemory_ = !ZstdReserve(reader_.decoder, LargestGroupWindowLog(view));
  if (noMemory_) {
    // The kind alone does not tell this from a failed read; NoMemory() does, until the next call
    // sets it anew.
    problem = Problem{};
    problem.kind = ProblemKind::ReadFailed;
    return false;
  }
  BeginGroupFile(reader_, SourceOf(bytes), view, trailerOffset, index);
  for (;;) {
    size_t made = 0;
    switch (ReadGroupFile(reader_, block_.data(), block_.size(), made, problem)) {
      case GroupStep::Dropped:
        continue;
      case GroupStep::Block:
        if (hash) Xxh64Add(*hash, block_.data(), made);
        if (sink) sink(block_.data(), made, context);
        decoded += made;
        continue;
      case GroupStep::FileEnd:
        return true;
      case GroupStep::Damaged:
        return false;
    }
  }
}

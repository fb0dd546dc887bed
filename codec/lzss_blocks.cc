// The decoder's one instance and its six blocks.
#include <cstdlib>
#include <cstring>

#include "codec/lzss.h"
#include "codec/lzss_blocks_testing.h"
#include "codec/lzss_stream.h"

LzssDecoder lzssDecoder;

namespace {

void* ObtainFromHeap(size_t size) { return std::malloc(size); }
void GiveBackToHeap(void* block, size_t) { std::free(block); }

}  // namespace

// Swap both together: a block must go back through the partner of the function that obtained it.
LzssObtainBlockProc lzssObtainBlock = ObtainFromHeap;
LzssGiveBackBlockProc lzssGiveBackBlock = GiveBackToHeap;

// Frees nothing and leaves the pointers alone, so it belongs before the first LzssReserve; after
// it LzssRelease returns at once.
void LzssStartup() { lzssDecoder.reserved = false; }

bool LzssReserve() {
  LzssDecoder& d = lzssDecoder;
  // Repeated calls keep the blocks already held and ask for nothing.
  if (d.reserved) return true;
  // All six are asked for before any is looked at.
  void* input = lzssObtainBlock(LzssBlockSize);
  void* output = lzssObtainBlock(LzssBlockSize);
  void* ring = lzssObtainBlock(LzssRingBlockSize);
  void* extra1 = lzssObtainBlock(LzssExtraBlock1Size);
  void* extra2 = lzssObtainBlock(LzssExtraBlock2Size);
  void* extra3 = lzssObtainBlock(LzssExtraBlock3Size);
  // The decoder is touched only when all six are there, so a failed call leaves it unreserved and
  // a later call can try again.
  if (input && output && ring && extra1 && extra2 && extra3) {
    d.inputBuffer = static_cast<uint8_t*>(input);
    d.outputBuffer = static_cast<uint8_t*>(output);
    d.ring = static_cast<uint8_t*>(ring);
    d.extraBlock1 = static_cast<uint8_t*>(extra1);
    d.extraBlock2 = static_cast<uint8_t*>(extra2);
    d.extraBlock3 = static_cast<uint8_t*>(extra3);
    d.reserved = true;
    return true;
  }
  // All or nothing: whatever was obtained goes back, in the release order.
  if (input) lzssGiveBackBlock(input, LzssBlockSize);
  if (output) lzssGiveBackBlock(output, LzssBlockSize);
  if (extra3) lzssGiveBackBlock(extra3, LzssExtraBlock3Size);
  if (extra2) lzssGiveBackBlock(extra2, LzssExtraBlock2Size);
  if (extra1) lzssGiveBackBlock(extra1, LzssExtraBlock1Size);
  if (ring) lzssGiveBackBlock(ring, LzssRingBlockSize);
  return false;
}

void LzssRelease() {
  LzssDecoder& d = lzssDecoder;
  // Makes a second release, or one after a failed reserve, do nothing.
  if (!d.reserved) return;
  lzssGiveBackBlock(d.inputBuffer, LzssBlockSize);
  lzssGiveBackBlock(d.outputBuffer, LzssBlockSize);
  lzssGiveBackBlock(d.extraBlock3, LzssExtraBlock3Size);
  lzssGiveBackBlock(d.extraBlock2, LzssExtraBlock2Size);
  lzssGiveBackBlock(d.extraBlock1, LzssExtraBlock1Size);
  lzssGiveBackBlock(d.ring, LzssRingBlockSize);
  d.inputBuffer = d.outputBuffer = d.ring = nullptr;
  d.extraBlock1 = d.extraBlock2 = d.extraBlock3 = nullptr;
  // Lets a later LzssReserve obtain fresh blocks.
  d.reserved = false;
}

// Prepares the shared decoder for one stream; false, with nothing changed, when the blocks are not
// reserved.
bool LzssBeginStream(ReadBlockProc reader, WriteBlockProc writer) {
  LzssDecoder& d = lzssDecoder;
  if (!d.reserved) return false;
  // Position equal to count means no input is left over, so nothing of an earlier stream's buffer
  // counts as unread.
  d.inputPos = LzssBlockSize;
  d.inputCount = LzssBlockSize;
  d.outputCount = 0;
  // A match may name a ring position this stream has not written yet; it must find 0 there, not
  // bytes of the stream before.
  std::memset(d.ring, 0, LzssRingBlockSize);
  d.reader = reader;
  d.writer = writer;
  return true;
}

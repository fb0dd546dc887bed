// Screen sources from arbitrary bytes: ANSI art and plain text always give
// a whole screen or an error, never a write outside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "screen/text_screen.h"
#include "tests/fuzz/fuzz_target.h"
#include "tools/screen_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> cells;
  ScreenFromAnsi(data, size, cells);
  if (cells.size() != ScreenImageSize) std::abort();
  ScreenError error;
  if (ScreenFromText(std::vector<uint8_t>(data, data + size), 0x07, cells, error) &&
      cells.size() != ScreenImageSize)
    std::abort();
  return 0;
}

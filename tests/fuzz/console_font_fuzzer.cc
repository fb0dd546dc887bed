// The console font reader of `zendrak preview` on any file: a font or an
// error, never a read outside the bytes; a font's glyphs all there (every
// pixel of every glyph can be read), its table sorted, every entry naming
// one of its glyphs, and GlyphFor giving the first glyph listed for each
// character; and the same font, or the same error, from the bytes gzip'd.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"
#include "tools/console_font.h"

namespace {

std::vector<uint8_t> Gzipped(const uint8_t* data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  std::vector<uint8_t> out(deflateBound(&z, size));
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool Same(const ConsoleFont& a, const ConsoleFont& b) {
  return a.width == b.width && a.height == b.height && a.glyphCount == b.glyphCount &&
         a.bytesPerRow == b.bytesPerRow && a.bitmaps == b.bitmaps && a.unicode == b.unicode;
}

void CheckFont(const ConsoleFont& f) {
  if (f.width < 1 || f.width > 64 || f.height < 1 || f.height > 255 || f.glyphCount < 1 ||
      f.bytesPerRow != (f.width + 7) / 8 ||
      f.bitmaps.size() != static_cast<size_t>(f.glyphCount) * f.height * f.bytesPerRow)
    std::abort();
  unsigned lit = 0;
  for (int g = 0; g < f.glyphCount; ++g)
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) lit += f.Pixel(g, x, y);
  (void)lit;
  for (size_t i = 0; i < f.unicode.size(); ++i) {
    auto [c, glyph] = f.unicode[i];
    if (glyph < 0 || glyph >= f.glyphCount || (i > 0 && f.unicode[i - 1].first > c)) std::abort();
    if ((i == 0 || f.unicode[i - 1].first != c) && f.GlyphFor(c) != glyph) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the end is a read past the buffer.
  std::vector<uint8_t> bytes(data, data + size);
  ConsoleFont font;
  std::string error;
  bool read = ConsoleFontFromBytes(bytes, font, error);
  if (read)
    CheckFont(font);
  else if (error.empty())
    std::abort();
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return 0;  // gzip'd already

  ConsoleFont unpacked;
  std::string why;
  bool again = ConsoleFontFromBytes(Gzipped(data, size), unpacked, why);
  if (again != read || (read ? !Same(font, unpacked) : why != error)) std::abort();
  return 0;
}

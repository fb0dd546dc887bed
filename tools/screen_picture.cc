/*
 * Turns a text screen into a picture of palette indexes, and that picture into a PNG held in
 * memory. DrawScreen first settles a glyph for each of the 256 character codes, then paints the
 * cells, and lays the cursor over them last. The indexes stay within 0..15, so EncodePng can pack
 * two into a byte and pass PcPalette to libpng as the colour table.
 */
#include "tools/screen_picture.h"

#include <png.h>

#include "text/cp437.h"

const uint8_t PcPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// The VGA's text cursor: scan lines 14 and 15 of a 16-line cell.
constexpr int CursorTop = 14;

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  // The pointer is the `out` vector that EncodePng registers with png_set_write_fn; libpng hands
  // over the file in pieces, which are appended in order.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

}  // namespace

ScreenPicture DrawScreen(const TextScreen& screen, const ConsoleFont& font, int* missing) {
  int glyphOf[256];
  bool lacks[256];
  // This can still be negative when the font has neither glyph; such cells are then painted in
  // background colour alone.
  int fallback = font.GlyphFor(0xFFFD);
  if (fallback < 0) fallback = font.GlyphFor('?');
  for (int code = 0; code < 256; ++code) {
    // 0x00 is shown blank, as 0x20.
    char32_t c = code == 0 ? U' ' : Cp437Glyphs[code];
    glyphOf[code] = font.GlyphFor(c);
    lacks[code] = glyphOf[code] < 0;
    if (lacks[code]) glyphOf[code] = fallback;
  }
  ScreenPicture picture;
  int lacking = 0;
  for (int row = 0; row < ScreenRows; ++row) {
    for (int col = 0; col < ScreenColumns; ++col) {
      uint8_t c = screen.cells[CellOffset(col, row)];
      uint8_t attr = screen.cells[CellOffset(col, row) + 1];
      // Attribute 0x1F gives foreground 15 on background 1. Masking with 7 drops the blink bit, so
      // 0x9F gives the same two colours.
      uint8_t fg = attr & 15, bg = (attr >> 4) & 7;
      int g = glyphOf[c];
      // Counts cells, not distinct codes: one lacking character shown three times adds three.
      if (lacks[c]) ++lacking;
      for (int y = 0; y < CellHeight; ++y) {
        uint8_t* out = &picture.pixels[static_cast<size_t>((row * CellHeight + y) * PictureWidth +
                                                           col * CellWidth)];
        for (int x = 0; x < CellWidth; ++x) out[x] = g >= 0 && font.Pixel(g, x, y) ? fg : bg;
      }
    }
  }
  // A cursor past the edge shows in the last column or row, as on the terminal.
  int cx = screen.cursorX < ScreenColumns ? screen.cursorX : ScreenColumns - 1;
  int cy = screen.cursorY < ScreenRows ? screen.cursorY : ScreenRows - 1;
  // The underline takes the foreground of the cell it stands on and overwrites that cell's lowest
  // scan lines, so it must be drawn after the glyphs.
  uint8_t fg = screen.cells[CellOffset(cx, cy) + 1] & 15;
  for (int y = CursorTop; y < CellHeight; ++y)
    for (int x = 0; x < CellWidth; ++x)
      picture
          .pixels[static_cast<size_t>((cy * CellHeight + y) * PictureWidth + cx * CellWidth + x)] =
          fg;
  if (missing) *missing = lacking;
  return picture;
}

bool EncodePng(const ScreenPicture& picture, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start libpng";
    return false;
  }
  // Two nibbles a byte: the rows are packed before libpng's error exit
  // could skip their destruction.
  std::vector<png_byte> rows(static_cast<size_t>(PictureHeight * PictureWidth / 2));
  // The left pixel goes into the high nibble: indexes 1 and 15 side by side become 0x1F. A row
  // takes 640 / 2 = 320 bytes.
  for (int y = 0; y < PictureHeight; ++y)
    for (int x = 0; x < PictureWidth; x += 2)
      rows[static_cast<size_t>((y * PictureWidth + x) / 2)] =
          static_cast<png_byte>(picture.At(x, y) << 4 | picture.At(x + 1, y));
  std::vector<png_bytep> rowPointers(PictureHeight);
  for (int y = 0; y < PictureHeight; ++y)
    rowPointers[static_cast<size_t>(y)] = &rows[static_cast<size_t>(y * PictureWidth / 2)];
  png_color palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {PcPalette[i][0], PcPalette[i][1], PcPalette[i][2]};

  // An error in the libpng calls below jumps back here with a nonzero result. `out` may by then
  // hold the first part of a file, so its content counts only when true is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed";
    return false;
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, PictureWidth, PictureHeight, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

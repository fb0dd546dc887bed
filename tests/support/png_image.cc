/*
 * Reads a PNG through libpng's simplified interface in two steps: the header first, since its
 * width and height size the buffer, then the pixels.
 */
#include "tests/support/png_image.h"

#include <png.h>

#include <cstring>

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  // libpng converts any source format to this one, which keeps RgbImage's three bytes a pixel
  // true.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

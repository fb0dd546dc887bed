#pragma once
// PNG files read back with libpng, as RGB, for tests that look at pixels.

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row

  const uint8_t* At(int x, int y) const { return &rgb[static_cast<size_t>((y * width + x) * 3)]; }
};

// False with libpng's reason in `error`.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);

#pragma once
// The codec of an installer's files, as `zendrak build --codec` and the
// script's `codec` statement name it: `lzss`, the record format's own and the
// default, which every reader of the plain format runs; or `zstd[:LEVEL]`,
// solid groups of files in zstd frames, which the manifest describes.

#include <string>

constexpr int ZstdDefaultLevel = 19;

struct CodecChoice {
  bool zstd = false;
  int level = ZstdDefaultLevel;  // zstd: 1 to 22
  // Level 22 (`max`): long-distance matching, a window up to 128 MiB.
  bool longWindow = false;
};

// `lzss`, `zstd`, `zstd:LEVEL` (1 to 22) or `zstd:max` (22); false with the
// reason in `why`.
bool ParseCodecChoice(const std::string& text, CodecChoice& choice, std::string& why);
// As it is written: "lzss", "zstd:19", "zstd:max".
std::string CodecChoiceText(const CodecChoice& choice);
// Why --plain cannot have it.
extern const char PlainNeedsLzss[];

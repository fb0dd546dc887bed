/*
 * Converts a codec choice from text and back; both spellings of the top level come back as
 * "zstd:max".
 */
#include "tools/codec_choice.h"

#include "codec/zstd_encoder.h"

const char PlainNeedsLzss[] =
    "a plain installer must run in every reader of the plain format, which knows only LZSS";

// Resets `choice` first and may change it before failing, so it is of use only after true.
// "zstd:9" gives level 9; "zstd:" and "zstd:23" fail.
bool ParseCodecChoice(const std::string& text, CodecChoice& choice, std::string& why) {
  choice = CodecChoice{};
  if (text == "lzss") return true;
  if (text.compare(0, 4, "zstd") != 0 || (text.size() > 4 && text[4] != ':')) {
    why = "unknown codec \"" + text + "\" (lzss, zstd or zstd:LEVEL)";
    return false;
  }
  choice.zstd = true;
  if (text.size() == 4) return true;
  std::string level = text.substr(5);
  int n = 0;
  bool number = !level.empty() && level.size() <= 2;
  for (char c : level) {
    number = number && c >= '0' && c <= '9';
    n = n * 10 + (c - '0');
  }
  // For "max" the loop's `n` means nothing and is replaced.
  if (level == "max")
    n = ZstdMaxLevel;
  else if (!number || n < 1 || n > ZstdMaxLevel) {
    why = "zstd's level \"" + level + "\" is not 1 to 22 or max";
    return false;
  }
  choice.level = n;
  choice.longWindow = n == ZstdMaxLevel;
  return true;
}

std::string CodecChoiceText(const CodecChoice& choice) {
  if (!choice.zstd) return "lzss";
  return "zstd:" + (choice.longWindow ? std::string("max") : std::to_string(choice.level));
}

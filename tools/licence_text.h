#pragma once
// The text of a `license` statement: a UTF-8 file, converted to the CP437
// lines the installer's pager shows and its --license prints.

#include <cstdint>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "format/problems.h"
#include "tools/screen_image.h"

// What a licence may hold at most, converted: the installer holds it whole.
constexpr uint32_t LicenceMaxSize = ManifestMaxTextSize;

// The file's text in CP437 (the control-code pictures allowed, as in
// texts), its lines joined by LF (0x0A), without a line end behind the
// last: CR LF and a lone CR end a line too, tabs become blanks up to the
// next multiple of 8, form feeds are dropped, a byte order mark is skipped.
// False, with the line and column (in characters) in `error`, for what is
// not text (a zero byte, another control character, bytes that are not
// UTF-8), a character without a CP437 form (or whose form, 0x0A, would end
// a line), an empty text, or one larger than LicenceMaxSize.
// Licence `index` of a parsed manifest decoded, and checked against its
// size and checksum: false with the problem in `problem`.
bool DecodeManifestText(const ManifestView& v, uint32_t index, std::vector<uint8_t>& text,
                        Problem& problem);

bool LicenceTextFromUtf8(const std::vector<uint8_t>& file, std::string& text, ScreenError& error);

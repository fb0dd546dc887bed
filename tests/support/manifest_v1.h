#pragma once
// Manifests of version 1, as the last release wrote them: the installers
// it built must run and check exactly as before, so the tests make them.

#include <cstdint>
#include <vector>

#include "tools/manifest_writer.h"

// The body and footer of version 1 for `plan`: its records' offsets,
// modes and checksums (no decoded data, no group), its directories and
// links.
std::vector<uint8_t> EncodeManifestV1(const ManifestPlan& plan, uint32_t payloadStart,
                                      uint32_t imageSize, uint64_t imageHash);

// An installer the tool built (a manifest of version 2) as the last release
// built it from the same script: the same stub and records behind a
// manifest of version 1 with the same modes, directories and links. Empty
// when `installer` is not sound or has no manifest.
std::vector<uint8_t> AsVersion1(const std::vector<uint8_t>& installer);

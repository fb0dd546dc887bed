#pragma once
// What a file record installs, as its manifest entry gives it: the size and
// the XXH64 of the file's content (manifest version 2; the engine checks
// both while it writes the file, before the file gets its name). The space
// check counts the sizes, the install log records the checksums.

#include <cstdint>

#include "format/manifest_format.h"

// False for an entry that gives neither (no file record, or a manifest of
// version 1).
inline bool InstalledContentOf(const ManifestRecord& entry, uint64_t& size, uint64_t& hash) {
  bool known = (entry.flags & ManifestDecodedKnown) != 0;
  size = known ? entry.decodedSize : 0;
  hash = known ? entry.decodedHash : 0;
  return known;
}

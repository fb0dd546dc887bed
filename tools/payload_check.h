#pragma once
// `check`, `list` and `extract`: walks an installer file's payload through
// the format's one reader (format/installer_reader.h), the way the
// installer does, and says whether it is sound. Every byte is outside
// input: nothing here trusts a size, a position or a count, and every walk
// ends.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/installer_reader.h"
#include "tools/installer_bytes.h"
#include "tools/payload_report.h"

// `decodeFiles` false leaves the file records' streams undecoded (their
// decodedSize 0), for a caller that decodes them anyway: nothing about
// their soundness depends on it. Bytes that cannot be read (a file cut
// short while it is read) are the problem of the record they belong to.
PayloadReport CheckPayload(InstallerBytes& bytes, bool decodeFiles = true);
PayloadReport CheckPayload(const uint8_t* data, size_t size, bool decodeFiles = true);

// The manifest of an installer found sound, read again: what extract needs
// of it to decode the zstd groups' files.
struct ToolManifest {
  PayloadLayout layout;
  std::vector<uint8_t> body;
  ManifestView view;
};
bool ReadToolManifest(InstallerBytes& bytes, ToolManifest& manifest, Problem& problem);

// Whether the file carries a payload at all, sound or not: the record
// magic where the trailer's payloadStart points, or a trailer whose check
// value holds for some records. A file with neither (a program, a script)
// is not an installer. False too when those bytes cannot be read
// (bytes.Error() then says why).
bool CarriesPayload(InstallerBytes& bytes);
bool CarriesPayload(const uint8_t* data, size_t size);

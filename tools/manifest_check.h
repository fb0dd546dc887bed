#pragma once
// `check`, `list` and `extract` on an installer with a manifest: the
// manifest itself, each record against its checksums, and what the tree's
// links and names would do. Every byte is outside input.

#include <cstdint>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "tools/installer_bytes.h"
#include "tools/payload_check.h"

// Finds the manifest in front of payloadStart (the trailer being sound) and
// reads its body into `body`, which `view` then points into. True when there
// is none or it is sound; `info` then describes it. False with `problem`
// naming the place of the damage (or the bytes that could not be read).
bool ReadManifest(InstallerBytes& bytes, const PayloadReport& report, std::vector<uint8_t>& body,
                  ManifestView& view, ManifestInfo& info, PayloadNote& problem);

// Record `rec` (its header, and for the file kinds its name, decoded) and
// `next`, where it ends, against its entry: its place, its end and the
// checksum of its head. "" when they agree, else what differs, with the
// offsets of the bytes concerned (or why they could not be read).
std::string CompareWithManifest(InstallerBytes& bytes, const ManifestView& view,
                                const RecordInfo& rec, int64_t next, int64_t trailerOffset);
// Where the bytes behind the head begin (the stream, for the kinds with
// one); the record ends at `next`.
int64_t StreamStart(const RecordInfo& rec);
// Those bytes' checksum, `hash`, against the entry's: "" when they agree.
std::string CompareStreamWithManifest(const ManifestView& view, const RecordInfo& rec, int64_t next,
                                      uint64_t hash);

// The directories and links made at `point`, in the installer's order:
// false, with `problem`, for the first whose name does not stay inside the
// target directory (absolute, a ".." step ...), as the installer refuses it.
bool TreeNamesAreSound(const ManifestInfo& info, uint32_t point, PayloadNote& problem);

// Links whose target is absolute or leads out of the target directory.
void WarnAboutTreeItems(const ManifestInfo& info, std::vector<PayloadNote>& warnings);

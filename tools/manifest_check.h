#pragma once
// `check`, `list` and `extract` on an installer with a manifest: the
// manifest itself, each record against its checksums, and what the tree's
// links and names would do. Every byte is outside input.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/manifest_format.h"
#include "tools/payload_check.h"

// Finds the manifest in front of payloadStart (the trailer being sound).
// True when there is none or it is sound; `info` then describes it. False
// with `problem` naming the place of the damage.
bool ReadManifest(const uint8_t* data, const PayloadReport& report, ManifestView& view,
                  ManifestInfo& info, PayloadNote& problem);

// Record `rec` (its header, and for the file kinds its name, decoded) and
// `next`, where it ends, against its entry: "" when they agree, else what
// differs, with the offsets of the bytes concerned.
std::string CompareWithManifest(const uint8_t* data, const ManifestView& view,
                                const RecordInfo& rec, int64_t next, int64_t trailerOffset);

// The directories and links made at `point`, in the installer's order:
// false, with `problem`, for the first whose name does not stay inside the
// target directory (absolute, a ".." step ...), as the installer refuses it.
bool TreeNamesAreSound(const ManifestInfo& info, uint32_t point, PayloadNote& problem);

// Links whose target is absolute or leads out of the target directory.
void WarnAboutTreeItems(const ManifestInfo& info, std::vector<PayloadNote>& warnings);

#pragma once
// The second half of `zendrak build`: a plan (build_plan.h) becomes the
// installer's bytes: the stub, the room for the manifest, the records in
// chain order, the trailer, and last the manifest in its room. A file's
// source is read, compressed and written piece by piece, in the same memory
// whatever its size. The one limit checked here is the one only writing
// learns: the installer, with its compressed streams, stays below 2 GiB.

#include <cstdint>
#include <vector>

#include "tools/build_plan.h"
#include "tools/build_report.h"
#include "tools/installer_output.h"

// Fills in the plan's manifest records as it goes. False with the error in
// `report` (a source that cannot be read now, no room, a failed write).
bool EmitInstaller(const std::vector<uint8_t>& stub, BuildPlan& plan, BuildReport& report,
                   InstallerOutput& out);

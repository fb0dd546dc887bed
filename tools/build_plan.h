#pragma once
// The first half of `zendrak build`: the script's statements become the
// installer's records in chain order, with each tree's directories and
// links at their points in the chain. Every limit the plan can know is
// checked here, each in one place, before a byte of the installer is
// written. A file's source is looked at, not read; build_emit.h writes the
// plan.

#include <cstdint>
#include <vector>

#include "tools/build_options.h"
#include "tools/build_report.h"
#include "tools/planned_build.h"
#include "tools/script.h"

// False with the error in `report` when the statements cannot make an
// installer behind a stub of `stubSize` bytes; warnings go there too. The
// screens, read whole here, count as progress.
bool PlanBuild(const std::vector<ScriptStatement>& statements, uint64_t stubSize,
               const BuildOptions& options, BuildReport& report, BuildPlan& plan);

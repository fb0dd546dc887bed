#pragma once
// What a build puts at points of the chain besides a tree's directories
// and links: licences (their text read, converted and compressed) and
// progress bars, each made before the record that follows its statement.
// They travel in the manifest, which a build with --plain leaves out: a
// licence is refused there, a bar warned about.

#include <string>

#include "tools/build_options.h"
#include "tools/build_report.h"
#include "tools/manifest_writer.h"
#include "tools/script.h"

// `dir`: where the script's relative paths start; `point`: the index of
// the record that follows. False with the error in `report`.
bool PlanLicence(const ScriptStatement& st, const std::string& dir, const BuildOptions& options,
                 BuildReport& report, uint32_t point, ManifestPlan& manifest);
// A licence's converted text (CP437 lines) at `point`, compressed, with
// its size and checksum.
PlannedText PlannedTextOf(uint32_t point, const std::string& text);
void PlanProgressBar(const ScriptStatement& st, const BuildOptions& options, BuildReport& report,
                     uint32_t point, ManifestPlan& manifest);
// Once every statement is planned: nothing of these may stand after the
// last record, where nothing is left to accept or to count.
bool JudgePointItems(const std::vector<ScriptStatement>& statements, BuildReport& report,
                     uint32_t recordCount, const ManifestPlan& manifest);

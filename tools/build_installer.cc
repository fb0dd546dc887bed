#include "tools/build_installer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "tools/build_emit.h"
#include "tools/build_plan.h"
#include "tools/build_report.h"
#include "tools/script.h"

BuildResult BuildInstallerTo(const std::string& scriptPath, const std::string& source,
                             const std::vector<uint8_t>& stub, const BuildOptions& options,
                             InstallerOutput& out) {
  BuildResult result;
  ParsedScript script;
  ScriptMessage error;
  if (!ParseScript(source, script, error)) {
    result.error = FormatScriptMessage(scriptPath, error);
    return result;
  }
  BuildReport report{scriptPath, options.progress, result};
  for (const ScriptMessage& m : script.warnings) report.Warn(m.pos, m.text);
  BuildPlan plan;
  if (!PlanBuild(script.statements, stub.size(), options, report, plan)) return result;
  if (!EmitInstaller(stub, plan, report, out)) return result;
  result.ok = true;
  result.size = out.Size();
  result.recordCount = static_cast<int>(plan.records.size());
  result.sources = std::move(plan.sources);
  if (plan.withManifest) {
    result.directoryCount = static_cast<int>(plan.manifest.directories.size());
    result.linkCount = static_cast<int>(plan.manifest.links.size());
  }
  return result;
}

BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub, const BuildOptions& options) {
  // Builds in memory; the bytes move into the result only on success, so a failed build returns no
  // partial installer.
  MemoryOutput out;
  BuildResult result = BuildInstallerTo(scriptPath, source, stub, options, out);
  if (result.ok) result.installer = std::move(out.bytes);
  return result;
}

bool ReadSourceDateEpoch(const char* value, BuildOptions& options, std::string& error) {
  options.clampStamps = false;
  // Unset and empty both mean no limit on time stamps, and neither is an error.
  if (!value || !*value) return true;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(value, &end, 10);
  // strtoll accepts leading blanks and signs, so the first character must be a digit: " 5", "+5"
  // and "-0" are refused. "12x" fails because the end is not reached, and a number too large sets
  // errno.
  if (errno != 0 || *end != '\0' || v < 0 || !std::isdigit(static_cast<unsigned char>(value[0]))) {
    error = std::string("SOURCE_DATE_EPOCH must be seconds since 1970 (\"") + value + "\")";
    return false;
  }
  options.clampStamps = true;
  options.sourceDateEpoch = static_cast<time_t>(v);
  return true;
}

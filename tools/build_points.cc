#include "tools/build_points.h"

#include "codec/lzss_encoder.h"
#include "format/xxh64.h"
#include "tools/file_util.h"
#include "tools/licence_text.h"

bool PlanLicence(const ScriptStatement& st, const std::string& dir, const BuildOptions& options,
                 BuildReport& report, BuildPlan& plan) {
  if (options.plain)
    return report.Error(st.pos,
                        "license needs the installer's manifest, which --plain leaves out: a "
                        "plain installer has no place for a licence");
  std::string path = ResolveFrom(dir, st.path);
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadWholeFile(path, bytes, why))
    return report.Error(st.pathPos, CannotRead(st.path, path) + why);
  std::string text;
  ScreenError e;
  if (!LicenceTextFromUtf8(bytes, text, e))
    return report.Error(st.pathPos, FormatScriptMessage(st.path, {{e.line, e.column}, e.message}));
  PlannedText t;
  t.point = static_cast<uint32_t>(plan.records.size());
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  t.compressed = LzssEncode(data, text.size());
  t.size = static_cast<uint32_t>(text.size());
  t.hash = Xxh64(data, text.size());
  plan.manifest.texts.push_back(std::move(t));
  return true;
}

void PlanProgressBar(const ScriptStatement& st, const BuildOptions& options, BuildReport& report,
                     BuildPlan& plan) {
  if (options.plain) {
    report.Warn(st.pos,
                "built with --plain, the installer has no manifest to keep the bar in, nor the "
                "files' sizes to count: it shows no bar");
    return;
  }
  plan.manifest.bars.push_back(
      {static_cast<uint32_t>(plan.records.size()), st.x, st.y, st.attr, st.width});
}

bool JudgePointItems(const std::vector<ScriptStatement>& statements, BuildReport& report,
                     const BuildPlan& plan) {
  uint32_t end = static_cast<uint32_t>(plan.records.size());
  bool after = (!plan.manifest.texts.empty() && plan.manifest.texts.back().point == end) ||
               (!plan.manifest.bars.empty() && plan.manifest.bars.back().point == end);
  if (!after) return true;
  // The statement that stands after the last record.
  for (auto st = statements.rbegin(); st != statements.rend(); ++st)
    if (st->kind == StatementKind::License || st->kind == StatementKind::Progress)
      return report.Error(st->pos,
                          std::string(st->kind == StatementKind::License ? "license" : "progress") +
                              " after the last record: nothing follows it");
  return true;
}

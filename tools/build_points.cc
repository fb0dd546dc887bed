/*
 * Plans licences and progress bars, which add no record but are tied to the index of the record
 * that follows them. PlanLicence and PlanProgressBar append to the manifest as the planner meets
 * the statements; JudgePointItems runs once at the end, when the record count is final.
 */
#include "tools/build_points.h"

#include "codec/lzss_encoder.h"
#include "format/xxh64.h"
#include "tools/file_util.h"
#include "tools/licence_text.h"

bool PlanLicence(const ScriptStatement& st, const std::string& dir, const BuildOptions& options,
                 BuildReport& report, uint32_t point, ManifestPlan& manifest) {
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
  manifest.texts.push_back(PlannedTextOf(point, text));
  return true;
}

// Size and checksum are those of the text before compression, so they describe what unpacking must
// give back.
PlannedText PlannedTextOf(uint32_t point, const std::string& text) {
  PlannedText t;
  t.point = point;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  t.compressed = LzssEncode(data, text.size());
  t.size = static_cast<uint32_t>(text.size());
  t.hash = Xxh64(data, text.size());
  return t;
}

// A missing bar does not stop an installer from working, so a plain build goes on after the
// warning.
void PlanProgressBar(const ScriptStatement& st, const BuildOptions& options, BuildReport& report,
                     uint32_t point, ManifestPlan& manifest) {
  if (options.plain) {
    report.Warn(st.pos,
                "built with --plain, the installer has no manifest to keep the bar in, nor the "
                "files' sizes to count: it shows no bar");
    return;
  }
  manifest.bars.push_back({point, st.x, st.y, st.attr, st.width});
}

bool JudgePointItems(const std::vector<ScriptStatement>& statements, BuildReport& report,
                     uint32_t recordCount, const ManifestPlan& manifest) {
  // Points never decrease as the script is planned, so the last item of each list has the highest.
  // With 5 records, 0 to 4, a licence after them has point 5, which equals the count and is
  // refused.
  bool after = (!manifest.texts.empty() && manifest.texts.back().point == recordCount) ||
               (!manifest.bars.empty() && manifest.bars.back().point == recordCount);
  if (!after) return true;
  // The statement that stands after the last record.
  for (auto st = statements.rbegin(); st != statements.rend(); ++st)
    if (st->kind == StatementKind::License || st->kind == StatementKind::Progress)
      return report.Error(st->pos,
                          std::string(st->kind == StatementKind::License ? "license" : "progress") +
                              " after the last record: nothing follows it");
  return true;
}

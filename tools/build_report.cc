/*
 * Words a build's messages and hands on its progress.
 */
#include "tools/build_report.h"

#include <unistd.h>

// Keeps one error: another call would replace the text.
bool BuildReport::Error(const ScriptPos& pos, const std::string& text) {
  result.error = FormatScriptMessage(scriptPath, {pos, text});
  return false;
}

void BuildReport::Warn(const ScriptPos& pos, const std::string& text) {
  result.warnings.push_back(FormatScriptMessage(scriptPath, {pos, "warning: " + text}));
}

// The total told is never below what is done: 120 of 100 is told as 120 of 120.
void BuildReport::Progress() const {
  if (progress) progress(done, total > done ? total : done);
}

// With "a.txt" written, "s/a.txt" tried and "/w" as the current directory, the bracket shows
// "/w/s/a.txt".
std::string CannotRead(const std::string& written, const std::string& tried) {
  std::string full = tried;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + full;
  }
  return "cannot read \"" + written + "\"" + (full == written ? "" : " (" + full + ")") + ": ";
}

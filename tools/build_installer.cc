#include "tools/build_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "console/text_screen.h"
#include "lzss/lzss_encoder.h"
#include "tools/dos_stamp.h"
#include "tools/file_util.h"
#include "tools/payload_writer.h"
#include "tools/screen_image.h"
#include "tools/script.h"

namespace {

// Positions in an installer file are signed 32-bit.
constexpr int64_t MaxInstallerSize = INT32_MAX;
constexpr int MaxRecords = 65535;  // a count of 0 would mean 65536

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot));
}

class Builder {
 public:
  Builder(const std::string& scriptPath, BuildResult& result)
      : scriptPath_(scriptPath), dir_(DirectoryOf(scriptPath)), result_(result) {}

  bool Statement(const ScriptStatement& st, PayloadWriter& w) {
    const std::string& text = st.text;
    switch (st.kind) {
      case StatementKind::Screen: {
        std::vector<uint8_t> cells;
        if (!Screen(st, cells)) return false;
        w.ScreenImage(LzssEncode(cells.data(), cells.size()));
        Progress();
        return true;
      }
      case StatementKind::Text: w.Text(RecordKind::ShowText, st.x, st.y, st.attr, text); return true;
      case StatementKind::Search: w.Text(RecordKind::SearchDir, st.x, st.y, st.attr, text); return true;
      case StatementKind::Confirm: w.Text(RecordKind::ConfirmDir, st.x, st.y, st.attr, text); return true;
      case StatementKind::Ask: w.AskDir(st.x, st.y, st.attr, true); return true;
      case StatementKind::Wait: w.WaitKey(); return true;
      case StatementKind::Mark: w.ResumeMark(); return true;
      case StatementKind::Probe: w.ProbeFile(text); return true;
      case StatementKind::Run:
        WarnUnstartable(st);
        w.RunProgram(text);
        return true;
      case StatementKind::File:
      case StatementKind::FileIfMissing: {
        std::vector<uint8_t> contents;
        DosStamp stamp = st.stamp;
        if (!Source(st, contents, st.hasStamp ? nullptr : &stamp)) return false;
        if (static_cast<int64_t>(contents.size()) > MaxInstallerSize)
          return Error(st.pathPos, "\"" + st.path + "\" is too large for an installer");
        std::vector<uint8_t> packed = LzssEncode(contents.data(), contents.size());
        if (static_cast<int64_t>(packed.size()) > MaxInstallerSize)
          return Error(st.pathPos, "\"" + st.path + "\" is too large for an installer");
        uint8_t kind = st.kind == StatementKind::FileIfMissing ? '+' : st.fileKind;
        w.File(kind, stamp.time, stamp.date, text, packed);
        Progress();
        NoteScriptLineEnd(st, contents);
        if (static_cast<int64_t>(w.bytes.size()) + PayloadTrailerSize > MaxInstallerSize)
          return Error(st.pathPos, "the installer grows beyond 2 GiB here; its positions are 32-bit");
        return true;
      }
    }
    return true;
  }

  bool Error(const ScriptPos& pos, const std::string& text) {
    result_.error = FormatScriptMessage(scriptPath_, {pos, text});
    return false;
  }

  void Warn(const ScriptPos& pos, const std::string& text) {
    result_.warnings.push_back(FormatScriptMessage(scriptPath_, {pos, "warning: " + text}));
  }

  // What the build will read, for its progress.
  void CountSources(const std::vector<ScriptStatement>& statements) {
    for (const ScriptStatement& st : statements) {
      if (st.path.empty()) continue;
      struct stat info;
      if (stat(ResolveFrom(dir_, st.path).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        total_ += static_cast<uint64_t>(info.st_size);
    }
  }

  void SetProgress(const BuildProgress& progress) { progress_ = progress; }

 private:
  void Progress() {
    if (progress_) progress_(done_, total_ > done_ ? total_ : done_);
  }

  // A script saved with CR LF line ends names "sh\r" as its interpreter,
  // which the system cannot start.
  void NoteScriptLineEnd(const ScriptStatement& st, const std::vector<uint8_t>& contents) {
    bool crlf = false;
    if (contents.size() > 2 && contents[0] == '#' && contents[1] == '!') {
      auto lf = std::find(contents.begin(), contents.end(), '\n');
      crlf = lf != contents.end() && lf != contents.begin() && lf[-1] == '\r';
    }
    crlfScripts_.erase(st.text);
    if (crlf) crlfScripts_[st.text] = st.path;
  }

  void WarnUnstartable(const ScriptStatement& st) {
    std::string program = st.text.substr(0, st.text.find(' '));
    if (program.compare(0, 2, "./") == 0) program.erase(0, 2);
    auto it = crlfScripts_.find(program);
    if (it != crlfScripts_.end())
      Warn(st.textPos, "\"" + program + "\" is installed from \"" + it->second +
                           "\", whose first line ends in CR LF: it cannot be started (save it with LF line ends)");
  }

  // The file a statement names; its modification time when `stamp` is given.
  bool Source(const ScriptStatement& st, std::vector<uint8_t>& bytes, DosStamp* stamp) {
    std::string path = ResolveFrom(dir_, st.path);
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) return Error(st.pathPos, CannotRead(st.path, path) + why);
    done_ += bytes.size();
    if (!stamp) return true;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
      return Error(st.pathPos, "cannot read \"" + st.path + "\": no modification time");
    if (!DosStampFromTime(info.st_mtime, *stamp)) {
      char when[32];
      struct tm tm;
      time_t t = info.st_mtime;
      if (localtime_r(&t, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      else snprintf(when, sizeof when, "%lld", static_cast<long long>(t));
      return Error(st.pathPos, "modification time of \"" + st.path + "\" (" + when +
                                   ") is outside 1980..2107; give it with stamp=\"YYYY-MM-DD HH:MM:SS\"");
    }
    return true;
  }

  // The path as written, and where it was looked for when that differs
  // (relative paths start at the script, not at the current directory).
  static std::string CannotRead(const std::string& written, const std::string& tried) {
    std::string full = tried;
    if (full.empty() || full[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + "/" + full;
    }
    return "cannot read \"" + written + "\"" + (full == written ? "" : " (" + full + ")") + ": ";
  }

  bool Screen(const ScriptStatement& st, std::vector<uint8_t>& cells) {
    std::string ext = Extension(st.path);
    bool raw = ext == ".bin" || ext == ".scr";
    bool text = ext == ".txt";
    bool ansi = ext == ".ans";
    if (!raw && !text && !ansi)
      return Error(st.pathPos, "unknown screen type \"" + ext + "\" (use .bin, .scr, .txt or .ans)");
    if (st.hasScreenAttr && !text) return Error(st.pos, "attr= applies to .txt screens only");
    std::vector<uint8_t> bytes;
    if (!Source(st, bytes, nullptr)) return false;
    ScreenError e;
    if (ansi) {
      AnsiInfo info = ScreenFromAnsi(bytes.data(), bytes.size(), cells);
      if (info.clipped) Warn(st.pathPos, "\"" + st.path + "\" draws below row 25; that part is dropped");
      return true;
    }
    bool ok = raw ? ScreenFromRaw(bytes, cells, e) : ScreenFromText(bytes, st.screenAttr, cells, e);
    if (ok) return true;
    std::string where = st.path;
    if (e.line > 0) where += ":" + std::to_string(e.line) + ":" + std::to_string(e.column);
    return Error(st.pathPos, where + ": " + e.message);
  }

  std::string scriptPath_;
  std::string dir_;
  BuildResult& result_;
  BuildProgress progress_;
  uint64_t done_ = 0, total_ = 0;
  std::map<std::string, std::string> crlfScripts_;  // installed name -> source
};

}  // namespace

BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub, const BuildProgress& progress) {
  BuildResult result;
  Builder builder(scriptPath, result);
  ParsedScript script;
  ScriptMessage error;
  if (!ParseScript(source, script, error)) {
    result.error = FormatScriptMessage(scriptPath, error);
    return result;
  }
  for (const ScriptMessage& m : script.warnings)
    builder.Warn(m.pos, m.text);
  if (script.statements.empty()) {
    builder.Error({}, "the script has no records");
    return result;
  }
  if (script.statements.size() > MaxRecords) {
    builder.Error(script.statements[MaxRecords].pos, "more than 65535 records");
    return result;
  }
  if (static_cast<int64_t>(stub.size()) + PayloadTrailerSize > MaxInstallerSize) {
    builder.Error({}, "the stub is too large");
    return result;
  }
  bool markSeen = false;
  for (const ScriptStatement& st : script.statements) {
    if (st.kind == StatementKind::Mark) markSeen = true;
    if (st.kind == StatementKind::Confirm && !markSeen)
      builder.Warn(st.pos, "confirm before any mark: Space there restarts the script at its first record");
  }
  builder.SetProgress(progress);
  if (progress) builder.CountSources(script.statements);
  PayloadWriter writer(stub);
  for (const ScriptStatement& st : script.statements)
    if (!builder.Statement(st, writer)) return result;
  result.installer = writer.Finish();
  result.recordCount = writer.recordCount;
  result.ok = true;
  return result;
}

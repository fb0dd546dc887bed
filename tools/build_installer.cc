#include "tools/build_installer.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>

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
        return true;
      }
      case StatementKind::Text: w.Text(RecordKind::ShowText, st.x, st.y, st.attr, text); return true;
      case StatementKind::Search: w.Text(RecordKind::SearchDir, st.x, st.y, st.attr, text); return true;
      case StatementKind::Confirm: w.Text(RecordKind::ConfirmDir, st.x, st.y, st.attr, text); return true;
      case StatementKind::Ask: w.AskDir(st.x, st.y, st.attr, true); return true;
      case StatementKind::Wait: w.WaitKey(); return true;
      case StatementKind::Mark: w.ResumeMark(); return true;
      case StatementKind::Probe: w.ProbeFile(text); return true;
      case StatementKind::Run: w.RunProgram(text); return true;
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

 private:
  // The file a statement names; its modification time when `stamp` is given.
  bool Source(const ScriptStatement& st, std::vector<uint8_t>& bytes, DosStamp* stamp) {
    std::string path = ResolveFrom(dir_, st.path);
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) return Error(st.pathPos, "cannot read \"" + st.path + "\": " + why);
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
};

}  // namespace

BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub) {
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
  PayloadWriter writer(stub);
  for (const ScriptStatement& st : script.statements)
    if (!builder.Statement(st, writer)) return result;
  result.installer = writer.Finish();
  result.recordCount = writer.recordCount;
  result.ok = true;
  return result;
}

#include "tools/build_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "console/text_screen.h"
#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "lzss/lzss_encoder.h"
#include "platform/cp437.h"
#include "platform/target_file.h"
#include "tools/dos_stamp.h"
#include "tools/file_util.h"
#include "tools/listing.h"
#include "tools/manifest_writer.h"
#include "tools/payload_writer.h"
#include "tools/screen_image.h"
#include "tools/script.h"
#include "tools/source_tree.h"

namespace {

// Positions in an installer file are signed 32-bit.
constexpr int64_t MaxInstallerSize = INT32_MAX;
constexpr int MaxRecords = 65535;  // a count of 0 would mean 65536
constexpr size_t ReadSize = size_t{1} << 20;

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

std::string LocalTimeText(time_t t) {
  char when[32];
  struct tm tm;
  if (localtime_r(&t, &tm))
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  else
    snprintf(when, sizeof when, "%lld", static_cast<long long>(t));
  return when;
}

// A file record: its source is read and compressed only when it is written.
struct PlannedFile {
  uint8_t kind = FileAlwaysKindChar;
  DosStamp stamp;
  std::string name;   // CP437
  std::string path;   // to open
  std::string label;  // for messages, as the script names it
  ScriptPos pos;
  uint16_t mode = 0;
  uint64_t size = 0;    // when planned
  bool inTree = false;  // opened without following a link
};

struct PlannedRecord {
  std::vector<uint8_t> bytes;  // every other record, whole
  bool isFile = false;
  PlannedFile file;
};

class Builder {
 public:
  Builder(const std::string& scriptPath, const BuildOptions& options, BuildResult& result)
      : scriptPath_(scriptPath),
        dir_(DirectoryOf(scriptPath)),
        options_(options),
        result_(result) {}

  bool Plan(const ScriptStatement& st) {
    const std::string& text = st.text;
    PayloadWriter w;
    switch (st.kind) {
      case StatementKind::Screen: {
        std::vector<uint8_t> cells;
        if (!Screen(st, cells)) return false;
        w.ScreenImage(LzssEncode(cells.data(), cells.size()));
        Progress();
        break;
      }
      case StatementKind::Text:
        w.Text(RecordKind::ShowText, st.x, st.y, st.attr, text);
        break;
      case StatementKind::Search:
        w.Text(RecordKind::SearchDir, st.x, st.y, st.attr, text);
        break;
      case StatementKind::Confirm:
        w.Text(RecordKind::ConfirmDir, st.x, st.y, st.attr, text);
        break;
      case StatementKind::Ask:
        w.AskDir(st.x, st.y, st.attr, true);
        break;
      case StatementKind::Wait:
        w.WaitKey();
        break;
      case StatementKind::Mark:
        w.ResumeMark();
        break;
      case StatementKind::Probe:
        w.ProbeFile(text);
        break;
      case StatementKind::Run:
        WarnUnstartable(st);
        w.RunProgram(text);
        break;
      case StatementKind::File:
      case StatementKind::FileIfMissing:
        return File(st);
      case StatementKind::Tree:
      case StatementKind::TreeIfMissing:
        return Tree(st);
    }
    PlannedRecord r;
    r.bytes = std::move(w.bytes);
    records_.push_back(std::move(r));
    return true;
  }

  // The records in order, and the manifest in front of them.
  bool Emit(const std::vector<uint8_t>& stub, InstallerOutput& out) {
    if (records_.size() > MaxRecords) return Error({}, "more than 65535 records");
    plan_.records.assign(records_.size(), ManifestRecord{});
    uint64_t block = options_.plain ? 0 : ManifestBlockSize(plan_);
    if (block > uint64_t{ManifestMaxBodySize} + ManifestFooterSize)
      return Error({}, "the tree's directories and links need more than 64 MiB of manifest");
    if (stub.size() + block + PayloadTrailerSize > MaxInstallerSize)
      return Error({}, "the stub is too large");
    if (!out.Write(stub.data(), stub.size())) return WriteError(out);
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(block, ReadSize)), 0);
    for (uint64_t left = block; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      if (!out.Write(zeros.data(), n)) return WriteError(out);
      left -= n;
    }
    uint64_t payloadStart = out.Size();
    for (size_t i = 0; i < records_.size(); ++i) {
      ManifestRecord& m = plan_.records[i];
      m.offset = static_cast<uint32_t>(out.Size());
      const PlannedRecord& r = records_[i];
      if (r.isFile) {
        if (!FileRecord(r.file, m, out)) return false;
      } else {
        const std::vector<uint8_t>& b = r.bytes;
        if (out.Size() + b.size() + PayloadTrailerSize > MaxInstallerSize)
          return Error({}, "the installer grows beyond 2 GiB; its positions are 32-bit");
        size_t head = static_cast<size_t>(RecordHeadLength(DecodeHeader(b.data()), 0));
        m.headHash = Xxh64(b.data(), head);
        m.dataHash = Xxh64(b.data() + head, b.size() - head);
        if (!out.Write(b.data(), b.size())) return WriteError(out);
      }
    }
    PayloadTrailer t;
    t.payloadStart = static_cast<int32_t>(payloadStart);
    t.recordCount = static_cast<int16_t>(records_.size());
    t.checkValue = TrailerCheckValue(t.payloadStart, t.recordCount);
    uint8_t trailer[PayloadTrailerSize];
    EncodeTrailer(t, trailer);
    if (!out.Write(trailer, sizeof trailer)) return WriteError(out);
    if (!options_.plain) {
      std::vector<uint8_t> manifest =
          EncodeManifest(plan_, static_cast<uint32_t>(payloadStart),
                         static_cast<uint32_t>(stub.size()), Xxh64(stub.data(), stub.size()));
      if (!out.WriteAt(stub.size(), manifest.data(), manifest.size())) return WriteError(out);
      result_.directoryCount = static_cast<int>(plan_.directories.size());
      result_.linkCount = static_cast<int>(plan_.links.size());
    }
    result_.recordCount = static_cast<int>(records_.size());
    result_.size = out.Size();
    return true;
  }

  size_t RecordCount() const { return records_.size(); }

  bool Error(const ScriptPos& pos, const std::string& text) {
    result_.error = FormatScriptMessage(scriptPath_, {pos, text});
    return false;
  }

  void Warn(const ScriptPos& pos, const std::string& text) {
    result_.warnings.push_back(FormatScriptMessage(scriptPath_, {pos, "warning: " + text}));
  }

 private:
  void Progress() {
    if (options_.progress) options_.progress(done_, total_ > done_ ? total_ : done_);
  }

  void AddFile(PlannedFile f) {
    total_ += f.size;
    sources_[f.name] = records_.size();  // a later file of the name replaces it
    PlannedRecord r;
    r.isFile = true;
    r.file = std::move(f);
    records_.push_back(std::move(r));
  }

  // The program that `run` names, when the script installs it before the
  // run, must be one the system can start there: a file with an execute bit,
  // and not a script saved with CR LF line ends (it names "sh\r" as its
  // interpreter). With a manifest the bits are the source's; without one the
  // installer gives the execute bits only to a file that begins with "#!" or
  // the ELF magic. Only the file's first line is read.
  void WarnUnstartable(const ScriptStatement& st) {
    std::string program = st.text.substr(0, st.text.find(' '));
    if (program.compare(0, 2, "./") == 0) program.erase(0, 2);
    auto it = sources_.find(program);
    if (it == sources_.end()) return;
    const PlannedFile& f = records_[it->second].file;
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (f.inTree ? O_NOFOLLOW : 0));
    if (fd < 0) return;
    uint8_t head[4096];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n < 0) return;
    std::string named = QuoteCp437(program, false) + " is installed from \"" + f.label + "\"";
    if (!options_.plain && (f.mode & 0100) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", f.mode);
      Warn(st.textPos, named + ", whose mode " + mode +
                           " has no execute bit: it cannot be started (chmod +x it)");
    } else if (options_.plain && !PlatformLooksLikeProgram(head, static_cast<uint32_t>(n))) {
      Warn(st.textPos, named +
                           ", which begins with neither \"#!\" nor the ELF magic: built with "
                           "--plain, the installer gives it no execute bit, so it cannot be "
                           "started");
    }
    if (n < 3 || head[0] != '#' || head[1] != '!') return;
    const uint8_t* lf = std::find(head, head + n, '\n');
    if (lf != head + n && lf[-1] == '\r')
      Warn(st.textPos, named +
                           ", whose first line ends in CR LF: it cannot be started (save it with "
                           "LF line ends)");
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

  bool WriteError(const InstallerOutput& out) {
    return Error({}, "cannot write the installer: " + out.Error());
  }

  time_t Clamped(time_t t) const {
    return options_.clampStamps && t > options_.sourceDateEpoch ? options_.sourceDateEpoch : t;
  }

  bool File(const ScriptStatement& st) {
    PlannedFile f;
    f.kind = st.kind == StatementKind::FileIfMissing ? '+' : st.fileKind;
    f.name = st.text;
    f.path = ResolveFrom(dir_, st.path);
    f.label = st.path;
    f.pos = st.pathPos;
    struct stat info;
    if (stat(f.path.c_str(), &info) != 0)
      return Error(st.pathPos, CannotRead(st.path, f.path) + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
      return Error(st.pathPos, CannotRead(st.path, f.path) + "is a directory");
    if (!S_ISREG(info.st_mode))
      return Error(st.pathPos, CannotRead(st.path, f.path) + "is not a regular file");
    if (info.st_size > MaxInstallerSize)
      return Error(st.pathPos, "\"" + st.path + "\" is too large for an installer");
    f.mode = static_cast<uint16_t>(info.st_mode & 0777);
    f.size = static_cast<uint64_t>(info.st_size);
    f.stamp = st.stamp;
    if (!st.hasStamp && !DosStampFromTime(Clamped(info.st_mtime), f.stamp))
      return Error(st.pathPos,
                   "modification time of \"" + st.path + "\" (" + LocalTimeText(info.st_mtime) +
                       ") is outside 1980..2107; give it with stamp=\"YYYY-MM-DD HH:MM:SS\"");
    // Without a manifest the installer makes no directory for a name.
    if (options_.plain && st.text.find('/') != std::string::npos)
      Warn(st.textPos,
           "built with --plain, the installer creates no directories: the directories of " +
               QuoteCp437(st.text, false) + " must exist in the target directory");
    AddFile(std::move(f));
    return true;
  }

  // A modification time as a stamp; one outside what DOS can hold is taken
  // to the nearest end and counted.
  DosStamp TreeStamp(const ScriptStatement& st, time_t mtime, const std::string& label) {
    if (st.hasStamp) return st.stamp;
    DosStamp s;
    if (DosStampFromTime(Clamped(mtime), s)) return s;
    struct tm tm;
    time_t t = Clamped(mtime);
    bool early = localtime_r(&t, &tm) ? tm.tm_year + 1900 < 1980 : t < 0;
    DosFields edge;
    if (!early) edge = {2107, 12, 31, 23, 59, 58};
    DosStampFromFields(edge, s);
    if (outOfRange_++ == 0) firstOutOfRange_ = label + "\" (" + LocalTimeText(mtime) + ")";
    return s;
  }

  // `rel` (the OS's name below the tree) behind DEST, as the installer
  // names it; false with an error for a name that has no CP437 form or does
  // not fit.
  bool TreeName(const ScriptStatement& st, const std::string& rel, const std::string& label,
                std::string& name) {
    uint8_t buffer[4096];
    int length = 0;
    bool fits = rel.size() < sizeof buffer;
    if (fits && !OsNameToCp437(rel.data(), rel.size(), buffer, sizeof buffer, length))
      return Error(st.pathPos,
                   "\"" + label +
                       "\": the name has no form in code page 437, which the installer's "
                       "names are in");
    name = st.text +
           (fits ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length))
                 : rel);
    if (name.size() > 255)
      return Error(st.pathPos, "\"" + label + "\": the name in the target directory is " +
                                   std::to_string(name.size()) + " bytes long, at most 255 fit");
    return true;
  }

  bool Tree(const ScriptStatement& st) {
    std::string root = ResolveFrom(dir_, st.path);
    TreeEntry rootInfo;
    std::vector<TreeEntry> entries;
    std::string why;
    if (!WalkSourceTree(root, st.path, rootInfo, entries, why)) return Error(st.pathPos, why);
    outOfRange_ = 0;
    size_t directoriesBefore = plan_.directories.size(), linksBefore = plan_.links.size();
    if (!st.text.empty()) {
      PlannedDirectory d;
      d.point = static_cast<uint32_t>(records_.size());
      d.name = st.text.substr(0, st.text.size() - 1);
      d.mode = static_cast<uint16_t>(rootInfo.mode);
      DosStamp s = TreeStamp(st, rootInfo.mtime, st.path);
      d.time = s.time, d.date = s.date;
      plan_.directories.push_back(d);
    }
    for (const TreeEntry& e : entries) {
      std::string label = st.path + "/" + e.path;
      if (e.type == TreeEntryType::Special)
        return Error(st.pathPos, "\"" + label + "\" is " + e.what +
                                     "; a tree holds only files, directories and symbolic links");
      std::string name;
      if (!TreeName(st, e.path, label, name)) return false;
      DosStamp s = TreeStamp(st, e.mtime, label);
      uint32_t point = static_cast<uint32_t>(records_.size());
      if (e.type == TreeEntryType::Directory) {
        plan_.directories.push_back({point, name, static_cast<uint16_t>(e.mode), s.time, s.date});
      } else if (e.type == TreeEntryType::Link) {
        uint8_t buffer[ManifestMaxTargetLength];
        int length = 0;
        if (e.target.size() > ManifestMaxTargetLength)
          return Error(st.pathPos, "\"" + label + "\": the link's target is longer than " +
                                       std::to_string(ManifestMaxTargetLength) + " bytes");
        if (!OsNameToCp437(e.target.data(), e.target.size(), buffer, sizeof buffer, length))
          return Error(st.pathPos,
                       "\"" + label + "\": the link's target \"" + e.target +
                           "\" has no form in code page 437, which the installer's names are in");
        plan_.links.push_back(
            {point, name,
             std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length)),
             s.time, s.date});
      } else {
        if (e.size > static_cast<uint64_t>(MaxInstallerSize))
          return Error(st.pathPos, "\"" + label + "\" is too large for an installer");
        PlannedFile f;
        f.kind = st.kind == StatementKind::TreeIfMissing ? '+' : FileAlwaysKindChar;
        f.stamp = s;
        f.name = name;
        f.path = root + "/" + e.path;
        f.label = label;
        f.pos = st.pathPos;
        f.mode = static_cast<uint16_t>(e.mode);
        f.size = e.size;
        f.inTree = true;
        AddFile(std::move(f));
      }
    }
    size_t directories = plan_.directories.size() - directoriesBefore,
           links = plan_.links.size() - linksBefore;
    if (options_.plain && directories + links > 0)
      Warn(st.pathPos, "built with --plain, the installer makes none of the tree's " +
                           std::to_string(directories) + " directories and " +
                           std::to_string(links) +
                           " links: the directories must exist in the target directory");
    if (outOfRange_ > 0)
      Warn(st.pathPos, std::to_string(outOfRange_) + " modification time" +
                           (outOfRange_ > 1 ? "s" : "") + " outside 1980..2107 (first \"" +
                           firstOutOfRange_ + ") stored as the nearest the installer can hold");
    return true;
  }

  // Header and name, then the source compressed as it is read; the size in
  // the header is filled in once the stream is complete.
  bool FileRecord(const PlannedFile& f, ManifestRecord& m, InstallerOutput& out) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (f.inTree ? O_NOFOLLOW : 0);
    int fd = open(f.path.c_str(), flags);
    if (fd < 0) return Error(f.pos, CannotRead(f.label, f.path) + std::strerror(errno));
    struct stat info;
    bool stated = fstat(fd, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
      std::string why = stated ? "is not a regular file" : std::strerror(errno);
      close(fd);
      return Error(f.pos, CannotRead(f.label, f.path) + why);
    }
    PayloadWriter head;
    head.FileHead(f.kind, f.stamp.time, f.stamp.date, f.name, 0);
    uint64_t headerAt = out.Size();
    if (!out.Write(head.bytes.data(), head.bytes.size())) {
      close(fd);
      return WriteError(out);
    }
    Xxh64State data;
    Xxh64Begin(data);
    uint64_t packed = 0;
    bool tooLarge = false, failed = false;
    LzssStreamEncoder encoder([&](const uint8_t* p, size_t n) {
      if (tooLarge || failed) return;
      packed += n;
      Xxh64Add(data, p, n);
      if (out.Size() + n + PayloadTrailerSize > MaxInstallerSize)
        tooLarge = true;
      else if (!out.Write(p, n))
        failed = true;
    });
    std::vector<uint8_t> buffer(ReadSize);
    int readError = 0;
    while (!tooLarge && !failed) {
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError = errno;
      if (n <= 0) break;
      encoder.Add(buffer.data(), static_cast<size_t>(n));
      done_ += static_cast<uint64_t>(n);
      Progress();
    }
    close(fd);
    if (readError) return Error(f.pos, CannotRead(f.label, f.path) + std::strerror(readError));
    if (!tooLarge && !failed) encoder.Finish();
    if (failed) return WriteError(out);
    if (tooLarge)
      return Error(f.pos, "the installer grows beyond 2 GiB here; its positions are 32-bit");
    WriteLe32(head.bytes.data() + 3, static_cast<uint32_t>(packed));
    if (!out.WriteAt(headerAt + 3, head.bytes.data() + 3, 4)) return WriteError(out);
    m.mode = f.mode;
    m.flags = ManifestModeGiven;
    m.headHash = Xxh64(head.bytes.data(), head.bytes.size());
    m.dataHash = Xxh64Digest(data);
    return true;
  }

  bool Screen(const ScriptStatement& st, std::vector<uint8_t>& cells) {
    std::string ext = Extension(st.path);
    bool raw = ext == ".bin" || ext == ".scr";
    bool text = ext == ".txt";
    bool ansi = ext == ".ans";
    if (!raw && !text && !ansi)
      return Error(st.pathPos,
                   "unknown screen type \"" + ext + "\" (use .bin, .scr, .txt or .ans)");
    if (st.hasScreenAttr && !text) return Error(st.pos, "attr= applies to .txt screens only");
    std::vector<uint8_t> bytes;
    std::string why;
    std::string path = ResolveFrom(dir_, st.path);
    if (!ReadWholeFile(path, bytes, why)) return Error(st.pathPos, CannotRead(st.path, path) + why);
    done_ += bytes.size();
    total_ += bytes.size();
    ScreenError e;
    if (ansi) {
      AnsiInfo info = ScreenFromAnsi(bytes.data(), bytes.size(), cells);
      if (info.clipped)
        Warn(st.pathPos, "\"" + st.path + "\" draws below row 25; that part is dropped");
      return true;
    }
    bool ok = raw ? ScreenFromRaw(bytes, cells, e) : ScreenFromText(bytes, st.screenAttr, cells, e);
    if (ok) return true;
    return Error(st.pathPos, FormatScriptMessage(st.path, {{e.line, e.column}, e.message}));
  }

  std::string scriptPath_;
  std::string dir_;
  const BuildOptions& options_;
  BuildResult& result_;
  std::vector<PlannedRecord> records_;
  ManifestPlan plan_;
  int outOfRange_ = 0;
  std::string firstOutOfRange_;
  uint64_t done_ = 0, total_ = 0;          // source bytes, for the progress
  std::map<std::string, size_t> sources_;  // installed name -> its record
};

}  // namespace

BuildResult BuildInstallerTo(const std::string& scriptPath, const std::string& source,
                             const std::vector<uint8_t>& stub, const BuildOptions& options,
                             InstallerOutput& out) {
  BuildResult result;
  Builder builder(scriptPath, options, result);
  ParsedScript script;
  ScriptMessage error;
  if (!ParseScript(source, script, error)) {
    result.error = FormatScriptMessage(scriptPath, error);
    return result;
  }
  for (const ScriptMessage& m : script.warnings) builder.Warn(m.pos, m.text);
  if (static_cast<int64_t>(stub.size()) + PayloadTrailerSize > MaxInstallerSize) {
    builder.Error({}, "the stub is too large");
    return result;
  }
  MarkWatch marks;
  for (const ScriptStatement& st : script.statements) {
    RecordKind kind = st.kind == StatementKind::Mark      ? RecordKind::ResumeMark
                      : st.kind == StatementKind::Confirm ? RecordKind::ConfirmDir
                                                          : RecordKind::ShowText;
    if (ConfirmsBeforeAnyMark(marks, kind)) builder.Warn(st.pos, ConfirmBeforeMarkWarning);
  }
  for (const ScriptStatement& st : script.statements) {
    if (!builder.Plan(st)) return result;
    if (builder.RecordCount() > MaxRecords) {
      builder.Error(st.pos, "more than 65535 records");
      return result;
    }
  }
  if (builder.RecordCount() == 0) {
    builder.Error({}, "the script has no records");
    return result;
  }
  result.ok = builder.Emit(stub, out);
  return result;
}

BuildResult BuildInstaller(const std::string& scriptPath, const std::string& source,
                           const std::vector<uint8_t>& stub, const BuildOptions& options) {
  MemoryOutput out;
  BuildResult result = BuildInstallerTo(scriptPath, source, stub, options, out);
  if (result.ok) result.installer = std::move(out.bytes);
  return result;
}

bool ReadSourceDateEpoch(const char* value, BuildOptions& options, std::string& error) {
  options.clampStamps = false;
  if (!value || !*value) return true;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || !std::isdigit(static_cast<unsigned char>(value[0]))) {
    error = std::string("SOURCE_DATE_EPOCH must be seconds since 1970 (\"") + value + "\")";
    return false;
  }
  options.clampStamps = true;
  options.sourceDateEpoch = static_cast<time_t>(v);
  return true;
}

/*
 * Turns the parsed statements of a script into a BuildPlan. PlanBuild settles the codec first,
 * then hands the statements in order to one Planner, which appends records to the plan and puts
 * directories, links, licences and bars into its manifest. The length of plan.records is the
 * shared position: an item placed at a point stores that length, the index of the record that
 * comes next. Judging the points, grouping files for zstd and checking sizes come last, because
 * they need the final counts.
 */
#include "tools/build_plan.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "codec/lzss_encoder.h"
#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "platform/target_file.h"
#include "text/cp437.h"
#include "tools/build_groups.h"
#include "tools/build_points.h"
#include "tools/file_util.h"
#include "tools/listing.h"
#include "tools/payload_writer.h"
#include "tools/screen_image.h"
#include "tools/source_tree.h"

namespace {

std::string Lower(std::string s) {
  // The cast matters for bytes above 127, as in UTF-8 names: tolower is undefined for a negative
  // char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives the suffix in lower case with its dot: "Art/Title.ANS" gives ".ans". A dot before the last
// slash belongs to a directory, so "v1.2/title" has no extension.
std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot));
}

// Falls back to the bare seconds when the time has no calendar form, so that a message about an
// odd stamp can still show it.
std::string LocalTimeText(time_t t) {
  char when[32];
  struct tm tm;
  if (localtime_r(&t, &tm))
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  else
    snprintf(when, sizeof when, "%lld", static_cast<long long>(t));
  return when;
}

// The modification times of one tree that DOS cannot hold: how many, and
// the first, for the one warning about them.
struct OutOfRange {
  int count = 0;
  // Holds the label, a closing quote and the time, as TreeStamp joins them; the warning in Tree
  // supplies the opening quote.
  std::string first;
};

// Carries the plan from statement to statement. It holds references to the options, the report and
// the plan, so these must outlive it. A false from one of its methods means that the error is
// already in the report and planning stops.
struct Planner {
  std::string dir;  // where the script's relative paths start
  const BuildOptions& options;
  BuildReport& report;
  BuildPlan& plan;
  // Filled by AddFile and looked up by WarnUnstartable. The indexes stay right because planning a
  // statement only ever appends records.
  std::map<std::string, size_t> sources;  // installed name -> its record

  // A case that breaks leaves its record's bytes in `w`, and the end of the method appends them as
  // one record. A case that returns has added its own file records or, like a licence or a bar, no
  // record at all; going on to the end would put an empty record into the chain.
  bool Statement(const ScriptStatement& st) {
    const std::string& text = st.text;
    PayloadWriter w;
    switch (st.kind) {
      case StatementKind::Screen: {
        std::vector<uint8_t> cells;
        if (!Screen(st, cells)) return false;
        w.ScreenImage(LzssEncode(cells.data(), cells.size()));
        // Screen has already added the file's bytes to both counters, so the step is told once the
        // image is compressed too.
        report.Progress();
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
        w.AskDir(st.x, st.y, st.attr, true, st.defaultDir);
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
      case StatementKind::License:
        // The point is the number of records so far: after three records, 0 to 2, it is 3, the
        // index of the next one.
        return PlanLicence(st, dir, options, report, static_cast<uint32_t>(plan.records.size()),
                           plan.manifest);
      case StatementKind::Progress:
        PlanProgressBar(st, options, report, static_cast<uint32_t>(plan.records.size()),
                        plan.manifest);
        return true;
      // PlanBuild has taken the codec in a pass of its own before any statement gets here.
      case StatementKind::Codec:
        return true;
      case StatementKind::LogName:
        if (options.plain)
          return report.Error(st.pos,
                              "log-name needs the installer's manifest, which --plain leaves "
                              "out: a plain installer keeps no install log");
        plan.manifest.logName = st.text;
        return true;
    }
    PlannedRecord r;
    r.bytes = std::move(w.bytes);
    plan.records.push_back(std::move(r));
    return true;
  }

  // A file's and a tree's files alike: zstd's groups hold files of any size.
  bool SourceFits(const PlannedFile& f) {
    // The limit itself still passes: with LZSS a file of 2147483647 bytes is accepted, one byte
    // more is refused.
    if (plan.codec.zstd || f.size <= static_cast<uint64_t>(MaxInstallerSize)) return true;
    return report.Error(f.pos, "\"" + f.label + "\" is too large for an installer");
  }

  void AddFile(PlannedFile f) {
    report.total += f.size;
    // The index is taken before the push, so it is the one the new record gets. An earlier record
    // of the same name stays in the chain; only the lookup moves on.
    sources[f.name] = plan.records.size();  // a later file of the name replaces it
    PlannedRecord r;
    r.isFile = true;
    r.file = std::move(f);
    plan.records.push_back(std::move(r));
  }

  // The program that `run` names, when the script installs it before the
  // run, must be one the system can start there: a file with an execute bit,
  // and not a script saved with CR LF line ends (it names "sh\r" as its
  // interpreter). With a manifest the bits are the source's; without one the
  // installer gives the execute bits only to a file that begins with "#!" or
  // the ELF magic. Only the file's first line is read.
  void WarnUnstartable(const ScriptStatement& st) {
    // Only the word before the first space counts, without a leading "./": "./setup.sh -q" is
    // looked up as "setup.sh".
    std::string program = st.text.substr(0, st.text.find(' '));
    if (program.compare(0, 2, "./") == 0) program.erase(0, 2);
    auto it = sources.find(program);
    // Files planned further down are not in the map yet, so a run that stands before its file gets
    // no warning.
    if (it == sources.end()) return;
    const PlannedFile& f = plan.records[it->second].file;
    // A tree's file was listed as a file, not as a link, so a link that has since taken its place
    // is not followed. O_NONBLOCK keeps the open from waiting should a FIFO stand there by now. A
    // failure to open or read only drops the warning; it does not fail the build.
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (f.inTree ? O_NOFOLLOW : 0));
    if (fd < 0) return;
    uint8_t head[4096];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n < 0) return;
    std::string named = QuoteCp437(program, false) + " is installed from \"" + f.label + "\"";
    // 0100 is the owner's execute bit: mode 0644 draws the warning, 0744 does not.
    if (!options.plain && (f.mode & 0100) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", f.mode);
      report.Warn(st.textPos, named + ", whose mode " + mode +
                                  " has no execute bit: it cannot be started (chmod +x it)");
    } else if (options.plain && !PlatformLooksLikeProgram(head, static_cast<uint32_t>(n))) {
      report.Warn(st.textPos,
                  named +
                      ", which begins with neither \"#!\" nor the ELF magic: built with "
                      "--plain, the installer gives it no execute bit, so it cannot be "
                      "started");
    }
    // Independent of the checks above, so one run statement can draw two warnings.
    if (n < 3 || head[0] != '#' || head[1] != '!') return;
    const uint8_t* lf = std::find(head, head + n, '\n');
    // The first two bytes are "#!", so a line feed is found at index 2 or later and lf[-1] is
    // inside the buffer. With no line feed among the bytes read, `lf` is their end and nothing is
    // said.
    if (lf != head + n && lf[-1] == '\r')
      report.Warn(st.textPos,
                  named +
                      ", whose first line ends in CR LF: it cannot be started (save it with "
                      "LF line ends)");
  }

  // With an epoch of 1000, a time of 1500 becomes 1000 and one of 900 stays; without clampStamps
  // both stay.
  time_t Clamped(time_t t) const {
    return options.clampStamps && t > options.sourceDateEpoch ? options.sourceDateEpoch : t;
  }

  // Plans one file from what stat tells, without opening it. stat follows links, so a link named
  // in the script stands for the file it points to, unlike a link inside a tree, which is kept as
  // a link.
  bool File(const ScriptStatement& st) {
    PlannedFile f;
    f.kind = st.kind == StatementKind::FileIfMissing ? '+' : st.fileKind;
    f.name = st.text;
    f.path = ResolveFrom(dir, st.path);
    f.label = st.path;
    f.pos = st.pathPos;
    struct stat info;
    if (stat(f.path.c_str(), &info) != 0)
      return report.Error(st.pathPos, CannotRead(st.path, f.path) + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
      return report.Error(st.pathPos, CannotRead(st.path, f.path) + "is a directory");
    if (!S_ISREG(info.st_mode))
      return report.Error(st.pathPos, CannotRead(st.path, f.path) + "is not a regular file");
    // Keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky: 04755 becomes
    // 0755.
    f.mode = static_cast<uint16_t>(info.st_mode & 0777);
    f.size = static_cast<uint64_t>(info.st_size);
    f.stamp = st.stamp;
    plan.sources.push_back(f.path);
    if (!SourceFits(f)) return false;
    // A stamp given in the script is used as it is, without the clamp. Otherwise the clamp comes
    // before the range check, so a file dated 2110 passes when the epoch lies within the range;
    // the message shows the time before clamping. A single file out of range is an error, where a
    // tree's entry is moved to the nearest end.
    if (!st.hasStamp && !DosStampFromTime(Clamped(info.st_mtime), f.stamp))
      return report.Error(st.pathPos, "modification time of \"" + st.path + "\" (" +
                                          LocalTimeText(info.st_mtime) +
                                          ") is outside 1980..2107; give it with "
                                          "stamp=\"YYYY-MM-DD HH:MM:SS\"");
    // Without a manifest the installer makes no directory for a name.
    if (options.plain && st.text.find('/') != std::string::npos)
      report.Warn(st.textPos,
                  "built with --plain, the installer creates no directories: the directories "
                  "of " +
                      QuoteCp437(st.text, false) + " must exist in the target directory");
    AddFile(std::move(f));
    return true;
  }

  // A modification time as a stamp; one outside what DOS can hold is taken
  // to the nearest end and counted.
  DosStamp TreeStamp(const ScriptStatement& st, time_t mtime, const std::string& label,
                     OutOfRange& outOfRange) const {
    if (st.hasStamp) return st.stamp;
    DosStamp s;
    if (DosStampFromTime(Clamped(mtime), s)) return s;
    struct tm tm;
    time_t t = Clamped(mtime);
    // Only a time that did not convert gets here, so the year just has to tell which end it
    // missed: a time of 0 falls in 1970 or, west of Greenwich, in 1969, and is early. Where no
    // calendar year can be had, the sign decides.
    bool early = localtime_r(&t, &tm) ? tm.tm_year + 1900 < 1980 : t < 0;
    DosFields edge;
    // DOS stamps count seconds in steps of two, so 58 is the last that fits. An early time leaves
    // `edge` as it was made.
    if (!early) edge = {2107, 12, 31, 23, 59, 58};
    DosStampFromFields(edge, s);
    if (outOfRange.count++ == 0) outOfRange.first = label + "\" (" + LocalTimeText(mtime) + ")";
    return s;
  }

  // `rel` (the OS's name below the tree) behind DEST, as the installer
  // names it; false with an error for a name that has no CP437 form or does
  // not fit.
  bool TreeName(const ScriptStatement& st, const std::string& rel, const std::string& label,
                std::string& name) {
    uint8_t buffer[4096];
    int length = 0;
    // A name too long for the buffer is not converted. Its raw bytes go into `name` instead, which
    // is then certain to exceed 255, so the length check below reports it.
    bool fits = rel.size() < sizeof buffer;
    if (fits && !OsNameToCp437(rel.data(), rel.size(), buffer, sizeof buffer, length))
      return report.Error(st.pathPos, "\"" + label +
                                          "\": the name has no form in code page 437, which the "
                                          "installer's names are in");
    name = st.text +
           (fits ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length))
                 : rel);
    // DEST counts too: behind "data/", 250 bytes are left for the path below the tree. The length
    // is that of the CP437 form, not of the name on disk.
    if (name.size() > 255)
      return report.Error(st.pathPos, "\"" + label + "\": the name in the target directory is " +
                                          std::to_string(name.size()) +
                                          " bytes long, at most 255 fit");
    return true;
  }

  // Takes the entries in the order the walk gives them. Files become records through AddFile;
  // directories and links go into the manifest at the point they have reached, so each is due
  // before the files listed after it. An error part way leaves the entries already planned in
  // place, so the plan is of use only after success.
  bool Tree(const ScriptStatement& st) {
    std::string root = ResolveFrom(dir, st.path);
    TreeEntry rootInfo;
    std::vector<TreeEntry> entries;
    std::string why;
    if (!WalkSourceTree(root, st.path, rootInfo, entries, why))
      return report.Error(st.pathPos, why);
    // A directory's time changes when an entry is added, removed or
    // renamed: so a new file in the tree makes the installer again.
    plan.sources.push_back(root);
    OutOfRange outOfRange;
    ManifestPlan& m = plan.manifest;
    // Noted so that the --plain warning below counts this tree alone; the manifest gathers the
    // directories and links of all trees in the script.
    size_t directoriesBefore = m.directories.size(), linksBefore = m.links.size();
    // With an empty DEST the entries land straight in the target directory and the root gets no
    // entry of its own. Otherwise DEST brings its own separator, since TreeName puts nothing
    // between it and the rest: "data/" is recorded as the directory "data".
    if (!st.text.empty()) {
      PlannedDirectory d;
      d.point = static_cast<uint32_t>(plan.records.size());
      d.name = st.text.substr(0, st.text.size() - 1);
      d.mode = static_cast<uint16_t>(rootInfo.mode);
      DosStamp s = TreeStamp(st, rootInfo.mtime, st.path, outOfRange);
      d.time = s.time, d.date = s.date;
      m.directories.push_back(d);
    }
    for (const TreeEntry& e : entries) {
      std::string label = st.path + "/" + e.path;
      if (e.type == TreeEntryType::Special)
        return report.Error(st.pathPos,
                            "\"" + label + "\" is " + e.what +
                                "; a tree holds only files, directories and symbolic links");
      std::string name;
      if (!TreeName(st, e.path, label, name)) return false;
      DosStamp s = TreeStamp(st, e.mtime, label, outOfRange);
      // Taken anew for each entry, because AddFile moves it on: a directory listed after two of
      // the tree's files gets a point two higher than one listed before them.
      uint32_t point = static_cast<uint32_t>(plan.records.size());
      if (e.type == TreeEntryType::Directory) {
        m.directories.push_back({point, name, static_cast<uint16_t>(e.mode), s.time, s.date});
        plan.sources.push_back(root + "/" + e.path);
      } else if (e.type == TreeEntryType::Link) {
        uint8_t buffer[ManifestMaxTargetLength];
        int length = 0;
        // Measures the target as it is on disk, before conversion, against the size of the buffer
        // that receives it.
        if (e.target.size() > ManifestMaxTargetLength)
          return report.Error(st.pathPos, "\"" + label + "\": the link's target is longer than " +
                                              std::to_string(ManifestMaxTargetLength) + " bytes");
        if (!OsNameToCp437(e.target.data(), e.target.size(), buffer, sizeof buffer, length))
          return report.Error(st.pathPos, "\"" + label + "\": the link's target \"" + e.target +
                                              "\" has no form in code page 437, which the "
                                              "installer's names are in");
        m.links.push_back(
            {point, name,
             std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length)),
             s.time, s.date});
      } else {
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
        if (!SourceFits(f)) return false;
        plan.sources.push_back(f.path);
        AddFile(std::move(f));
      }
    }
    size_t directories = m.directories.size() - directoriesBefore,
           links = m.links.size() - linksBefore;
    if (options.plain && directories + links > 0)
      report.Warn(st.pathPos, "built with --plain, the installer makes none of the tree's " +
                                  std::to_string(directories) + " directories and " +
                                  std::to_string(links) +
                                  " links: the directories must exist in the target directory");
    if (outOfRange.count > 0)
      report.Warn(st.pathPos, std::to_string(outOfRange.count) + " modification time" +
                                  (outOfRange.count > 1 ? "s" : "") +
                                  " outside 1980..2107 (first \"" + outOfRange.first +
                                  ") stored as the nearest the installer can hold");
    return true;
  }

  // Chooses the converter by the extension and leaves the picture in `cells`, which Statement
  // compresses. The type and attr= are judged before the file is read, so a wrong statement is
  // reported even when the file is missing.
  bool Screen(const ScriptStatement& st, std::vector<uint8_t>& cells) {
    std::string ext = Extension(st.path);
    bool raw = ext == ".bin" || ext == ".scr";
    bool text = ext == ".txt";
    bool ansi = ext == ".ans";
    if (!raw && !text && !ansi)
      return report.Error(st.pathPos,
                          "unknown screen type \"" + ext + "\" (use .bin, .scr, .txt or .ans)");
    if (st.hasScreenAttr && !text)
      return report.Error(st.pos, "attr= applies to .txt screens only");
    std::vector<uint8_t> bytes;
    std::string why;
    std::string path = ResolveFrom(dir, st.path);
    plan.sources.push_back(path);
    if (!ReadWholeFile(path, bytes, why))
      return report.Error(st.pathPos, CannotRead(st.path, path) + why);
    // Both counters grow because the screen is read here and now; AddFile raises only `total`, as
    // a file's bytes are read later.
    report.done += bytes.size();
    report.total += bytes.size();
    ScreenError e;
    if (ansi) {
      AnsiInfo info = ScreenFromAnsi(bytes.data(), bytes.size(), cells);
      if (info.clipped)
        report.Warn(st.pathPos, "\"" + st.path + "\" draws below row 25; that part is dropped");
      return true;
    }
    bool ok = raw ? ScreenFromRaw(bytes, cells, e) : ScreenFromText(bytes, st.screenAttr, cells, e);
    if (ok) return true;
    // The inner message names the place in the screen's file, the outer one the place in the
    // script that asked for it.
    return report.Error(st.pathPos, FormatScriptMessage(st.path, {{e.line, e.column}, e.message}));
  }

  // What the whole plan must fit: the manifest's own limit, and the stub,
  // the manifest and the trailer below 2 GiB before any record.
  bool Fits(uint64_t stubSize) {
    // Blank entries, one for each record and group, give the manifest its final shape so that its
    // size can be fixed before anything is written. This must therefore follow the last change to
    // either list.
    plan.manifest.records.assign(plan.records.size(), ManifestRecord{});
    plan.manifest.groups.assign(plan.groups.size(), ManifestGroup{});
    plan.manifestSize = plan.withManifest ? ManifestBlockSize(plan.manifest) : 0;
    if (plan.manifestSize > uint64_t{ManifestMaxBodySize} + ManifestFooterSize)
      return report.Error({}, "the tree's directories and links need more than 64 MiB of manifest");
    // The records are not in this sum: a file is compressed only when it is written, so its final
    // size is not known yet.
    if (stubSize + plan.manifestSize + PayloadTrailerSize > static_cast<uint64_t>(MaxInstallerSize))
      return report.Error({}, "the stub is too large");
    return true;
  }
};

// One thread for each CPU the build may run on, as many as zstd may start.
int ProcessorsToUse() {
  cpu_set_t set;
  // A failed call counts as one CPU; 300 usable CPUs give 256.
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return n < 1 ? 1 : n > 256 ? 256 : n;
}

}  // namespace

// Goes through the statements three times: for the codec, for confirmations that stand before a
// mark, and for the records themselves. An error ends the planning at once, while warnings gather
// in the report.
bool PlanBuild(const std::vector<ScriptStatement>& statements, uint64_t stubSize,
               const BuildOptions& options, BuildReport& report, BuildPlan& plan) {
  plan.withManifest = !options.plain;
  plan.codec = options.codec;
  for (const ScriptStatement& st : statements) {
    // The codec has to be known before the first file, because SourceFits asks for it; a `codec`
    // statement thus holds for the whole script wherever it stands. The last one counts, and a
    // codec given in the options overrides them all.
    if (st.kind != StatementKind::Codec || options.codecGiven) continue;
    plan.codec = st.codec;
    if (options.plain && st.codec.zstd)
      return report.Error(st.pos, "codec " + CodecChoiceText(st.codec) + ": built with --plain, " +
                                      PlainNeedsLzss + " (--codec lzss overrides it)");
  }
  Planner planner{DirectoryOf(report.scriptPath), options, report, plan, {}};
  MarkWatch marks;
  for (const ScriptStatement& st : statements) {
    // Only marks and confirmations matter to this check, so every other statement is passed as
    // ShowText, a kind that is neither.
    RecordKind kind = st.kind == StatementKind::Mark      ? RecordKind::ResumeMark
                      : st.kind == StatementKind::Confirm ? RecordKind::ConfirmDir
                                                          : RecordKind::ShowText;
    if (ConfirmsBeforeAnyMark(marks, kind)) report.Warn(st.pos, ConfirmBeforeMarkWarning);
  }
  for (const ScriptStatement& st : statements) {
    if (!planner.Statement(st)) return false;
    // Checked after each statement so that the error points at the one that went over, be it a
    // tree that added thousands at once. Exactly 65535 records still pass.
    if (plan.records.size() > MaxRecords) return report.Error(st.pos, "more than 65535 records");
  }
  if (plan.records.empty()) return report.Error({}, "the script has no records");
  if (!JudgePointItems(statements, report, static_cast<uint32_t>(plan.records.size()),
                       plan.manifest))
    return false;
  plan.workers = options.workers > 0 ? options.workers : ProcessorsToUse();
  // The groups must be planned before Fits, which makes one manifest entry for each of them.
  if (plan.codec.zstd && !PlanGroups(plan, report)) return false;
  return planner.Fits(stubSize);
}

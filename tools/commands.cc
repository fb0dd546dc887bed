/*
 * Runs the build, list, check and extract commands. The last three start in LoadInstaller, which
 * maps the file, makes sure it carries a payload and has CheckPayload walk it; each then acts on
 * the report. Building goes through BuildScriptTo, which writes to whichever InstallerOutput it is
 * given: a file for RunBuildCommand, memory for BuildScriptFile. Results go to standard output,
 * warnings and errors to standard error, and helpers that return false have already printed why.
 */
#include "tools/commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exit_cleanup.h"
#include "tools/build_installer.h"
#include "tools/extract.h"
#include "tools/file_util.h"
#include "tools/installer_output.h"
#include "tools/listing.h"
#include "tools/payload_check.h"
#include "tools/payload_writer.h"
#include "tools/progress_line.h"
#include "tools/stub_location.h"

namespace {

bool ReadInstaller(const std::string& path, MappedFile& bytes) {
  std::string why;
  if (bytes.Map(path, why)) return true;
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), why.c_str());
  return false;
}

}  // namespace

std::string NotAnInstaller(const std::string& path) {
  std::string text = "not a Zendrak installer";
  // Only the last suffix counts: "setup.zds" gets the hint, "setup.zds.bak" does not. The npos
  // test must come first, because substr throws when it starts past the end.
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.substr(dot) == ".zds")
    text += " (a script? zendrak build " + path + " -o INSTALLER makes one)";
  return text;
}

namespace {

void PrintWarnings(const std::string& file, const PayloadReport& report) {
  for (const PayloadNote& w : report.warnings) {
    PayloadNote note{w.where, "warning: " + w.text};
    std::fprintf(stderr, "%s\n", FormatNote(file, note).c_str());
  }
}

// The common start of list, check and extract: the file and the walk over
// its chain. False when the command ends with a failure. extract decodes
// the files as it writes them, so its walk leaves them (`decodeFiles`).
bool LoadInstaller(const std::string& installer, MappedFile& bytes, PayloadReport& report, bool decodeFiles = true) {
  if (!ReadInstaller(installer, bytes)) return false;
  // Tested before the walk so that some other file gets this plain message and not a complaint
  // about its records.
  if (!CarriesPayload(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), NotAnInstaller(installer).c_str());
    return false;
  }
  // True means only that there is a report. The payload may still be damaged, so callers must look
  // at report.sound.
  report = CheckPayload(bytes.data(), bytes.size(), decodeFiles);
  return true;
}

}  // namespace

namespace {

// Reads the script and the stub, builds into `out`; warnings and the error
// go to standard error.
bool BuildScriptTo(const std::string& script, const std::string& stubPath, BuildOptions& options,
                   InstallerOutput& out, BuildResult& result) {
  std::vector<uint8_t> source;
  std::string why;
  // The cheap checks and both reads come before the build, so a bad setting or a missing file ends
  // the command with nothing passed to `out`.
  if (!ReadSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"), options, why)) {
    std::fprintf(stderr, "zendrak build: %s\n", why.c_str());
    return false;
  }
  if (!ReadWholeFile(script, source, why)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", script.c_str(), why.c_str());
    return false;
  }
  std::vector<uint8_t> stub;
  if (!ReadStub(stubPath, stub, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  ProgressLine progress("zendrak build");
  // Holds `progress` by reference while `options` belongs to the caller, so the callback must not
  // be called once this function has returned.
  options.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
  result = BuildInstallerTo(script, std::string(source.begin(), source.end()), stub, options, out);
  progress.Finish();
  // Printed for a failed build as well, ahead of its error.
  for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
  return result.ok;
}

}  // namespace

bool BuildScriptFile(const std::string& script, const std::string& stubPath, BuildResult& result) {
  MemoryOutput out;
  BuildOptions options;
  // If a read fails before the build starts, `result` stays as the caller passed it; a failure in
  // the build itself leaves its error there. The bytes are moved in only on success.
  if (!BuildScriptTo(script, stubPath, options, out, result)) return false;
  result.installer = std::move(out.bytes);
  return true;
}

int RunBuildCommand(const CommandArgs& args) {
  const std::string& output = args.Value("output");
  // Catches both a missing -o and an empty name given to it.
  if (output.empty()) return Misuse(*args.command, "no output given (-o INSTALLER)");
  // Written piece by piece as the build goes, under a temporary name.
  FileOutput out(output);
  // Opened before the script is read, so an output that cannot be written is reported before any
  // building.
  if (!out.Open()) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), out.Error().c_str());
    return ExitFailed;
  }
  BuildOptions options;
  options.plain = args.Has("plain");
  BuildResult result;
  // Without --stub the path is empty, which leaves the search to ReadStub. A failed build returns
  // before Commit.
  if (!BuildScriptTo(args.positional, args.Value("stub"), options, out, result)) return ExitFailed;
  if (!out.Commit(0755)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), out.Error().c_str());
    return ExitFailed;
  }
  std::printf("%s: %d records, %llu bytes", output.c_str(), result.recordCount,
              static_cast<unsigned long long>(result.size));
  // Both counts appear as soon as either is above zero: 3 directories and no links print ", 3
  // directories, 0 links".
  if (result.directoryCount + result.linkCount > 0)
    std::printf(", %d directories, %d links", result.directoryCount, result.linkCount);
  std::printf("\n");
  return ExitDone;
}

int RunListCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  MappedFile bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
  // The listing is printed for a damaged installer too; the problem follows and the exit code
  // becomes 1.
  std::fputs(FormatListing(installer, report).c_str(), stdout);
  if (report.sound) return 0;
  // Standard output may be buffered while standard error is not; without the flush the problem
  // could show up ahead of the listing when both go to one place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
  return 1;
}

int RunCheckCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  MappedFile bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
  // Warnings leave the exit code alone; only report.sound decides it.
  PrintWarnings(installer, report);
  if (!report.sound) {
    std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
    return 1;
  }
  std::printf("%s: sound, %u records\n", installer.c_str(), report.runCount);
  return 0;
}

int RunExtractCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  std::string dir = args.Value("directory", ".");
  MappedFile bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report, false)) return ExitFailed;
  // Stops before the first file is written. The walk left the files' contents undecoded, so damage
  // inside one can still surface in ExtractFiles.
  if (!report.sound) {
    std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
    std::fprintf(stderr, "%s: not sound; nothing extracted\n", installer.c_str());
    return 1;
  }
  std::vector<ExtractedFile> done;
  std::string error;
  PlatformRemovePendingFilesOnSignals();
  // `done` is listed whatever `ok` says, so after a failure the entries recorded in it are still
  // shown before the error.
  bool ok = ExtractFiles(bytes.data(), report, dir, done, error);
  // Names come from outside: shown as list shows them, never their raw
  // control bytes.
  for (const ExtractedFile& f : done) {
    char line[ListingLineRoom];
    ExtractedEntry entry;
    entry.kind = f.kind == ExtractedFile::Directory ? ExtractedKind::Directory
                 : f.kind == ExtractedFile::Link    ? ExtractedKind::Link
                                                    : ExtractedKind::File;
    // The entry borrows the bytes of `f` and carries their lengths, so it must not be used after
    // this turn of the loop.
    entry.name = reinterpret_cast<const uint8_t*>(f.text.data());
    entry.nameLength = static_cast<int>(f.text.size());
    entry.target = reinterpret_cast<const uint8_t*>(f.target.data());
    entry.targetLength = static_cast<int>(f.target.size());
    entry.size = f.size;
    entry.stamped = f.stamped;
    std::fwrite(line, 1, FormatExtractedLine(entry, line, sizeof line), stdout);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), ShowControlCodes(error).c_str());
    return 1;
  }
  return 0;
}

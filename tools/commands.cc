#include "tools/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/exit_cleanup.h"
#include "tools/build_installer.h"
#include "tools/extract.h"
#include "tools/file_util.h"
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
  if (!CarriesPayload(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), NotAnInstaller(installer).c_str());
    return false;
  }
  report = CheckPayload(bytes.data(), bytes.size(), decodeFiles);
  return true;
}

}  // namespace

bool BuildScriptFile(const std::string& script, const std::string& stubPath, BuildResult& result) {
  std::vector<uint8_t> source;
  std::string why;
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
  result = BuildInstaller(script, std::string(source.begin(), source.end()), stub,
                          [&](uint64_t done, uint64_t total) { progress.Update(done, total); });
  progress.Finish();
  for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
  return result.ok;
}

int RunBuildCommand(const CommandArgs& args) {
  const std::string& output = args.Value("output");
  if (output.empty()) return Misuse(*args.command, "no output given (-o INSTALLER)");
  BuildResult result;
  if (!BuildScriptFile(args.positional, args.Value("stub"), result)) return ExitFailed;
  std::string why;
  if (!WriteFileAtomically(output, result.installer, 0755, why)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), why.c_str());
    return ExitFailed;
  }
  std::printf("%s: %d records, %zu bytes\n", output.c_str(), result.recordCount, result.installer.size());
  return ExitDone;
}

int RunListCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  MappedFile bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
  std::fputs(FormatListing(installer, report).c_str(), stdout);
  if (report.sound) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
  return 1;
}

int RunCheckCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  MappedFile bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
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
  if (!report.sound) {
    std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
    std::fprintf(stderr, "%s: not sound; nothing extracted\n", installer.c_str());
    return 1;
  }
  std::vector<ExtractedFile> done;
  std::string error;
  PlatformRemovePendingFilesOnSignals();
  bool ok = ExtractFiles(bytes.data(), report, dir, done, error);
  // Names come from outside: shown as list shows them, never their raw
  // control bytes.
  for (const ExtractedFile& f : done) {
    char line[ListingLineRoom];
    std::fwrite(line, 1,
                FormatExtractedLine(reinterpret_cast<const uint8_t*>(f.text.data()), static_cast<int>(f.text.size()),
                                    f.size, f.stamped, line, sizeof line),
                stdout);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), ShowControlCodes(error).c_str());
    return 1;
  }
  return 0;
}

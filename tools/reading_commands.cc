#include "tools/reading_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "format/record_listing.h"
#include "platform/pending_files.h"
#include "tools/extract.h"
#include "tools/file_util.h"
#include "tools/listing.h"
#include "tools/payload_check.h"

bool OpenInstaller(const std::string& path, FileBytes& bytes) {
  std::string why;
  if (bytes.Open(path, why)) return true;
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), why.c_str());
  return false;
}

bool CarriesPayloadOrSays(const std::string& path, FileBytes& bytes) {
  if (CarriesPayload(bytes)) return true;
  if (!bytes.Error().empty()) std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.Error().c_str());
  return false;
}

std::string NotAnInstaller(const std::string& path) {
  std::string text = "not a Zendrak installer";
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.substr(dot) == ".zds")
    text += " (a script? zendrak build " + path + " -o INSTALLER makes one)";
  return text;
}

namespace {

void PrintNote(const std::string& file, const PayloadNote& note) {
  std::fprintf(stderr, "%s\n", FormatNote(file, note).c_str());
}

void PrintWarnings(const std::string& file, const PayloadReport& report) {
  for (const PayloadNote& w : report.warnings) PrintNote(file, {w.where, "warning: " + w.text});
}

// The common start of list, check and extract: the file and the walk over
// its chain. False when the command ends with a failure. extract decodes
// the files as it writes them, so its walk leaves them (`decodeFiles`).
bool LoadInstaller(const std::string& installer, FileBytes& bytes, PayloadReport& report,
                   bool decodeFiles = true) {
  if (!OpenInstaller(installer, bytes)) return false;
  if (!CarriesPayloadOrSays(installer, bytes)) {
    if (bytes.Error().empty())
      std::fprintf(stderr, "%s: %s\n", installer.c_str(), NotAnInstaller(installer).c_str());
    return false;
  }
  report = CheckPayload(bytes, decodeFiles);
  return true;
}

}  // namespace

int RunListCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  FileBytes bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
  std::fputs(FormatListing(installer, report).c_str(), stdout);
  if (report.sound) return 0;
  std::fflush(stdout);
  PrintNote(installer, report.problem);
  return 1;
}

int RunCheckCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  FileBytes bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report)) return ExitFailed;
  PrintWarnings(installer, report);
  if (!report.sound) {
    PrintNote(installer, report.problem);
    return 1;
  }
  char line[ListingLineRoom];
  std::fwrite(
      line, 1,
      FormatSoundLine(installer.c_str(), report.runCount, MachineOrNull(report), line, sizeof line),
      stdout);
  return 0;
}

int RunExtractCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  std::string dir = args.Value("directory", ".");
  FileBytes bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report, false)) return ExitFailed;
  if (!report.sound) {
    PrintNote(installer, report.problem);
    std::fprintf(stderr, "%s: not sound; nothing extracted\n", installer.c_str());
    return 1;
  }
  std::vector<ExtractedFile> done;
  std::string error;
  PlatformRemovePendingFilesOnSignals();
  bool ok = ExtractFiles(bytes, report, dir, done, error);
  // Names come from outside: shown as list shows them, never their raw
  // control bytes.
  for (const ExtractedFile& f : done) {
    char line[ListingLineRoom];
    ExtractedEntry entry;
    entry.kind = f.kind;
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

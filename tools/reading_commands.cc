/*
 * Carries out list, check and extract on an installer, and holds the opening helpers that other
 * commands share. Each command begins with LoadInstaller, which opens the file and walks its chain
 * into a PayloadReport; the command then prints from that report or, for extract, writes the files
 * it describes. Two results must be kept apart: whether the chain could be walked at all, and
 * whether the walk found it sound. Problems and warnings go to standard error, so standard output
 * holds only the listing or the JSON document.
 */
#include "tools/reading_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "format/record_listing.h"
#include "platform/pending_files.h"
#include "tools/extract.h"
#include "tools/file_util.h"
#include "tools/listing.h"
#include "tools/payload_check.h"
#include "tools/payload_json.h"

bool OpenInstaller(const std::string& path, FileBytes& bytes) {
  std::string why;
  if (bytes.Open(path, why)) return true;
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), why.c_str());
  return false;
}

// False has two meanings. An unreadable file has been reported here and leaves bytes.Error() set;
// a file without a payload is passed over in silence, for the caller to explain.
bool CarriesPayloadOrSays(const std::string& path, FileBytes& bytes) {
  if (CarriesPayload(bytes)) return true;
  if (!bytes.Error().empty()) std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.Error().c_str());
  return false;
}

std::string NotAnInstaller(const std::string& path) {
  std::string text = "not a Zendrak installer";
  // Takes the ending from the last dot, case and all: "setup.zds" gets the hint, "setup.ZDS" does
  // not.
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
  // Works on a copy, because the report may still be printed as JSON and must not pick up the
  // "warning: " prefix.
  for (PayloadNote w : report.warnings) {
    w.text = "warning: " + w.text;
    PrintNote(file, w);
  }
}

// The common start of list, check and extract: the file and the walk over
// its chain. False when the file cannot be read or carries no payload:
// `report` then holds that problem alone, said on standard error. extract
// decodes the files as it writes them, so its walk leaves them
// (`decodeFiles`).
bool LoadInstaller(const std::string& installer, FileBytes& bytes, PayloadReport& report,
                   bool decodeFiles = true) {
  std::string why;
  PayloadNote& problem = report.problem;
  // The comma expression in the next branch stores the file size before looking for a payload, so
  // the report has it even when there is none.
  if (!bytes.Open(installer, why)) {
    problem.text = "cannot read: " + why;
    problem.kind = ProblemKind::ReadFailed;
  } else if (report.fileSize = bytes.Size(), !CarriesPayload(bytes)) {
    problem.text = bytes.Error().empty() ? NotAnInstaller(installer) : bytes.Error();
    if (!bytes.Error().empty()) problem.kind = ProblemKind::ReadFailed;
  } else {
    report = CheckPayload(bytes, decodeFiles);
    // True says only that the chain was walked; callers must still look at report.sound.
    return true;
  }
  PrintNote(installer, problem);
  return false;
}

// --json: the document alone on standard output; the exit status as
// without it.
int PrintJson(const std::string& installer, const PayloadReport& report, bool walked) {
  std::fputs(FormatPayloadJson(installer, report, walked).c_str(), stdout);
  // Flushing brings out errors that buffering would hide, such as a full disk, so that a cut-off
  // document does not end with a success status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the JSON document: %s\n", installer.c_str(),
                 std::strerror(errno));
    return ExitFailed;
  }
  return report.sound ? ExitDone : ExitFailed;
}

}  // namespace

int RunListCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  FileBytes bytes;
  PayloadReport report;
  bool walked = LoadInstaller(installer, bytes, report);
  // Without --json there is nothing to add to the message already printed. With it, the document
  // is still written, carrying the problem.
  if (!walked && !args.Has("json")) return ExitFailed;
  int status = ExitDone;
  if (args.Has("json")) {
    status = PrintJson(installer, report, walked);
  } else {
    std::fputs(FormatListing(installer, report).c_str(), stdout);
    // Flushed so that the listing comes before the problem when both streams go to the same place.
    std::fflush(stdout);
  }
  // The problem after what was listed up to it.
  if (walked && !report.sound) {
    // Only for a walked chain: LoadInstaller has already reported the problem of one that was not.
    PrintNote(installer, report.problem);
    return ExitFailed;
  }
  return status;
}

int RunCheckCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  FileBytes bytes;
  PayloadReport report;
  bool walked = LoadInstaller(installer, bytes, report);
  if (walked) {
    PrintWarnings(installer, report);
    if (!report.sound) PrintNote(installer, report.problem);
  }
  if (args.Has("json")) return PrintJson(installer, report, walked);
  if (!walked || !report.sound) return ExitFailed;
  char line[ListingLineRoom];
  // Takes the length from the formatter's return value, so the line needs no closing zero.
  std::fwrite(
      line, 1,
      FormatSoundLine(installer.c_str(), report.runCount, MachineOrNull(report), line, sizeof line),
      stdout);
  return ExitDone;
}

int RunExtractCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  std::string dir = args.Value("directory", ".");
  FileBytes bytes;
  PayloadReport report;
  if (!LoadInstaller(installer, bytes, report, false)) return ExitFailed;
  // An unsound chain is refused before the first file is written, rather than extracted up to the
  // fault.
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
    // The entry borrows the bytes of `f` and owns nothing; it is used up within this pass of the
    // loop.
    entry.name = reinterpret_cast<const uint8_t*>(f.text.data());
    entry.nameLength = static_cast<int>(f.text.size());
    entry.target = reinterpret_cast<const uint8_t*>(f.target.data());
    entry.targetLength = static_cast<int>(f.target.size());
    entry.size = f.size;
    entry.stamped = f.stamped;
    std::fwrite(line, 1, FormatExtractedLine(entry, line, sizeof line), stdout);
  }
  if (!ok) {
    // The error text may quote a stored name, so its control codes are made visible too.
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), ShowControlCodes(error).c_str());
    return 1;
  }
  return 0;
}

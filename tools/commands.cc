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

const char* const ToolUsage =
    "usage: zendrak COMMAND [ARGUMENTS]\n"
    "\n"
    "  build SCRIPT -o INSTALLER [--stub FILE]  make an installer from a script\n"
    "  list INSTALLER                           show the records of an installer\n"
    "  check INSTALLER                          test an installer the way it runs\n"
    "  extract INSTALLER [-C DIR]               write its files into DIR (default .)\n"
    "  sim INSTALLER [OPTIONS]                  run it on a virtual screen\n"
    "  help                                     show this text\n"
    "\n"
    "The script format is described in docs/script.md, the commands in docs/tool.md.\n";

namespace {

int Misuse(const char* command, const std::string& text) {
  std::fprintf(stderr, "zendrak %s: %s\n%s", command, text.c_str(), ToolUsage);
  return 2;
}

// The one argument of list, check and extract, and -C for extract.
bool InstallerArgs(int argc, char** argv, std::string& installer, std::string* dir, int& status) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (dir && a == "-C") {
      if (i + 1 >= argc) {
        status = Misuse(argv[0], "-C needs a directory");
        return false;
      }
      *dir = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      status = Misuse(argv[0], "unknown option " + a);
      return false;
    } else if (installer.empty()) {
      installer = a;
    } else {
      status = Misuse(argv[0], "more than one installer given");
      return false;
    }
  }
  if (installer.empty()) {
    status = Misuse(argv[0], "no installer given");
    return false;
  }
  return true;
}

bool ReadInstaller(const std::string& path, MappedFile& bytes) {
  std::string why;
  if (bytes.Map(path, why)) return true;
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), why.c_str());
  return false;
}

void PrintWarnings(const std::string& file, const PayloadReport& report) {
  for (const PayloadNote& w : report.warnings) {
    PayloadNote note{w.where, "warning: " + w.text};
    std::fprintf(stderr, "%s\n", FormatNote(file, note).c_str());
  }
}

// The common start of list, check and extract: the arguments, the file,
// the walk over its chain. False with `status` set when the command ends.
// extract decodes the files as it writes them, so the walk leaves them.
bool LoadInstaller(int argc, char** argv, std::string& installer, std::string* dir, MappedFile& bytes,
                   PayloadReport& report, int& status) {
  status = 0;
  if (!InstallerArgs(argc, argv, installer, dir, status)) return false;
  status = 1;
  if (!ReadInstaller(installer, bytes)) return false;
  report = CheckPayload(bytes.data(), bytes.size(), dir == nullptr);
  return true;
}

}  // namespace

int RunBuildCommand(int argc, char** argv) {
  std::string script, output, stubPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" || a == "--stub") {
      if (i + 1 >= argc) return Misuse(argv[0], a + " needs a file name");
      (a == "-o" ? output : stubPath) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Misuse(argv[0], "unknown option " + a);
    } else if (script.empty()) {
      script = a;
    } else {
      return Misuse(argv[0], "more than one script given");
    }
  }
  if (script.empty()) return Misuse(argv[0], "no script given");
  if (output.empty()) return Misuse(argv[0], "no output given (-o INSTALLER)");
  if (stubPath.empty()) stubPath = OwnDirectory() + "/zendrak-stub";

  std::vector<uint8_t> source;
  std::string why;
  if (!ReadWholeFile(script, source, why)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", script.c_str(), why.c_str());
    return 1;
  }
  std::vector<uint8_t> stub;
  if (!ReadWholeFile(stubPath, stub, why)) {
    std::fprintf(stderr, "%s: cannot read the installer stub: %s\n", stubPath.c_str(), why.c_str());
    return 1;
  }
  BuildResult result = BuildInstaller(script, std::string(source.begin(), source.end()), stub);
  for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  if (!WriteFileAtomically(output, result.installer, 0755, why)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s: %d records, %zu bytes\n", output.c_str(), result.recordCount, result.installer.size());
  return 0;
}

int RunListCommand(int argc, char** argv) {
  std::string installer;
  MappedFile bytes;
  PayloadReport report;
  int status;
  if (!LoadInstaller(argc, argv, installer, nullptr, bytes, report, status)) return status;
  std::fputs(FormatListing(installer, report).c_str(), stdout);
  if (report.sound) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
  return 1;
}

int RunCheckCommand(int argc, char** argv) {
  std::string installer;
  MappedFile bytes;
  PayloadReport report;
  int status;
  if (!LoadInstaller(argc, argv, installer, nullptr, bytes, report, status)) return status;
  PrintWarnings(installer, report);
  if (!report.sound) {
    std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
    return 1;
  }
  std::printf("%s: sound, %u records\n", installer.c_str(), report.runCount);
  return 0;
}

int RunExtractCommand(int argc, char** argv) {
  std::string installer, dir = ".";
  MappedFile bytes;
  PayloadReport report;
  int status;
  if (!LoadInstaller(argc, argv, installer, &dir, bytes, report, status)) return status;
  if (!report.sound) {
    std::fprintf(stderr, "%s\n", FormatNote(installer, report.problem).c_str());
    std::fprintf(stderr, "%s: not sound; nothing extracted\n", installer.c_str());
    return 1;
  }
  std::vector<ExtractedFile> done;
  std::string error;
  PlatformRemovePendingFilesOnSignals();
  bool ok = ExtractFiles(bytes.data(), report, dir, done, error);
  for (const ExtractedFile& f : done)
    std::printf("  %s (%llu bytes)%s\n", f.name.c_str(), static_cast<unsigned long long>(f.size),
                f.stamped ? "" : ", impossible time stamp not set");
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", installer.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

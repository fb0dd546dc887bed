#include "tools/build_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/exit_status.h"
#include "tools/build_installer.h"
#include "tools/depfile.h"
#include "tools/file_util.h"
#include "tools/installer_output.h"
#include "tools/listing.h"
#include "tools/progress_line.h"
#include "tools/sign_commands.h"
#include "tools/stub_location.h"
#include "tools/stub_machine.h"

namespace {

// Reads the script and the stub (of `machine`, empty: the tool's own),
// builds into `out`; warnings and the error go to standard error.
// `stubFound`: the stub's path as read.
bool BuildScriptTo(const std::string& script, const std::string& stubPath,
                   const std::string& machine, BuildOptions& options, InstallerOutput& out,
                   BuildResult& result, std::string* stubFound = nullptr) {
  std::vector<uint8_t> source;
  std::string why;
  if (!ReadSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"), options, why)) {
    std::fprintf(stderr, "zendrak build: %s\n", why.c_str());
    return false;
  }
  if (!ReadWholeFile(script, source, why)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", script.c_str(), why.c_str());
    return false;
  }
  std::vector<uint8_t> stub;
  if (!ReadStub(stubPath, machine, stub, why, stubFound)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  ProgressLine progress("zendrak build");
  options.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
  result = BuildInstallerTo(script, std::string(source.begin(), source.end()), stub, options, out);
  progress.Finish();
  for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
  return result.ok;
}

// What the installer was made from, as make and Ninja read it: the
// script, the stub and everything the plan read, from the root, for the
// installer as the command line names it (as the build system knows it).
// False with the message on standard error for a path no depfile can name.
bool DepfileText(const std::string& depfile, const std::string& output, const std::string& script,
                 const std::string& stub, const BuildResult& result, std::string& text) {
  std::vector<std::string> dependencies = {AbsolutePath(script), AbsolutePath(stub)};
  for (const std::string& s : result.sources) dependencies.push_back(AbsolutePath(s));
  std::string why;
  if (FormatDepfile(output, dependencies, text, why)) return true;
  std::fprintf(stderr, "%s: cannot write: %s\n", depfile.c_str(), ShowControlCodes(why).c_str());
  return false;
}

// Written as the installer is: under a temporary name, renamed into place.
bool WriteDepfile(const std::string& depfile, const std::string& text) {
  FileOutput out(depfile);
  mode_t mask = umask(0);
  umask(mask);
  if (out.Open() && out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) &&
      out.Commit(0666 & ~mask))
    return true;
  std::fprintf(stderr, "%s: cannot write: %s\n", depfile.c_str(), out.Error().c_str());
  return false;
}

}  // namespace

bool BuildScriptFile(const std::string& script, const std::string& stubPath, BuildResult& result) {
  MemoryOutput out;
  BuildOptions options;
  if (!BuildScriptTo(script, stubPath, "", options, out, result)) return false;
  result.installer = std::move(out.bytes);
  return true;
}

int RunBuildCommand(const CommandArgs& args) {
  const std::string& output = args.Value("output");
  if (output.empty()) return Misuse(*args.command, "no output given (-o INSTALLER)");
  const std::string machine = args.Value("arch");
  const std::vector<std::string>& known = KnownMachines();
  if (args.Has("arch") && std::find(known.begin(), known.end(), machine) == known.end()) {
    std::string names;
    for (const std::string& m : known) names += (names.empty() ? "" : " or ") + m;
    return Misuse(*args.command, "unknown architecture \"" + machine + "\" (" + names + ")");
  }
  bool sign = args.Has("sign");
  if (!sign && args.Has("password-file"))
    return Misuse(*args.command, "--password-file goes with --sign SECKEY");
  const std::string depfile = args.Value("depfile");
  if (args.Has("depfile") && depfile.empty())
    return Misuse(*args.command, "--depfile needs a file name");
  if (!depfile.empty() && depfile == output)
    return Misuse(*args.command, "--depfile names the installer itself");
  // The key is opened first: a wrong password writes nothing.
  SignatureRequest signing;
  signing.signature = output + ".minisig";
  if (sign &&
      !PrepareSignature(output, args.Value("sign"), args.Value("password-file"), nullptr, signing))
    return ExitFailed;
  // Written piece by piece as the build goes, under a temporary name.
  FileOutput out(output);
  if (!out.Open()) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), out.Error().c_str());
    return ExitFailed;
  }
  BuildOptions options;
  options.plain = args.Has("plain");
  BuildResult result;
  std::string stub;
  if (!BuildScriptTo(args.positional, args.Value("stub"), machine, options, out, result, &stub))
    return ExitFailed;
  // A path the depfile cannot name fails the build before the installer is
  // in place; the depfile follows the installer, one temporary file at a time.
  std::string dependencies;
  if (!depfile.empty() &&
      !DepfileText(depfile, output, args.positional, stub, result, dependencies))
    return ExitFailed;
  if (!out.Commit(0755)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), out.Error().c_str());
    return ExitFailed;
  }
  if (!depfile.empty() && !WriteDepfile(depfile, dependencies)) return ExitFailed;
  std::printf("%s: %d records, %llu bytes", output.c_str(), result.recordCount,
              static_cast<unsigned long long>(result.size));
  if (result.directoryCount + result.linkCount > 0)
    std::printf(", %d directories, %d links", result.directoryCount, result.linkCount);
  std::printf("\n");
  if (sign && !FinishSignature(signing)) return ExitFailed;
  return ExitDone;
}

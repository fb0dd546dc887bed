#include "tools/sim_command.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/installer_state.h"
#include "engine/unattended.h"
#include "platform/exit_cleanup.h"
#include "platform/roots.h"
#include "platform/sim_backend.h"
#include "platform/target_file.h"
#include "tools/key_notation.h"

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "zendrak sim: %s\n", text.c_str());
  return ExitMisused;
}

bool AddKeys(const std::string& notation, SimArrival arrival, uint32_t poll, std::string& error) {
  std::vector<KeyCode> keys;
  if (!ParseKeyNotation(notation, keys, error)) return false;
  for (KeyCode k : keys)
    if (!SimAddKey(k, arrival, poll)) {
      error = "too many keys";
      return false;
    }
  return true;
}

}  // namespace

std::vector<OptionSpec> SimCommandOptions() {
  return {
      {"keys", 0, "KEYS", "keys that arrive when the installer waits for one"},
      {"ahead", 0, "KEYS", "keys typed ahead, waiting from the start"},
      {"key-at-poll", 0, "N=KEY", "key KEY arrives at the N-th poll for a waiting key"},
      {"root", 0, "DIR", "search this root instead of the machine's (repeatable)"},
      {"cwd", 0, "DIR", "run in DIR"},
      {"cells", 0, nullptr, "also print the cursor and every cell's attribute"},
      {"dump", 0, "FILE", "write the 4000 screen bytes, cursor column and row"},
      {"disk-full-after", 0, "BYTES", "installed files' writes fail as on a full disk\n"
                                      "once BYTES bytes in all have been written"},
      {"no-unnamed-files", 0, nullptr, "write installed files under temporary names, as on a\n"
                                       "file system that cannot make files without a name"},
      {"unattended", 0, nullptr, "run as the installer's --unattended does: no screen,\n"
                                 "no keys, one line per file and program"},
      {"target", 0, "DIR", "with --unattended: the installer's --target"},
      {"noexec", 0, nullptr, "with --unattended: the installer's --noexec"},
      {"quiet", 0, nullptr, "with --unattended: the installer's --quiet"},
  };
}

const char SimCommandDetails[] =
    "The run is real: files are installed into the directory that the search finds\n"
    "or the keys type, and the program of a run record is started there. --root\n"
    "keeps the search inside DIR; try installers in a scratch directory.\n"
    "\n"
    "KEYS: Enter Esc Space Tab Backspace Left Right Up Down Home End Insert Delete\n"
    "      PgUp PgDn F1..F12 Ctrl-A..Ctrl-Z \"text\" 0xNNNN or one character.\n"
    "Exit status: the installer's, or 3 when it waits for a key the script lacks.\n";

int RunSimCommand(const CommandArgs& args) {
  SimOptions options;
  SimRunSetup setup;
  setup.installer = args.positional;
  static std::string dumpPath;
  for (const auto& [option, v] : args.options) {
    std::string arg = option->longName;
    if (arg == "keys" || arg == "ahead") {
      setup.keys.push_back({v, arg == "keys" ? SimArrival::OnWait : SimArrival::Ahead, 0});
    } else if (arg == "key-at-poll") {
      size_t eq = v.find('=');
      char* end = nullptr;
      unsigned long n = eq == std::string::npos ? 0 : std::strtoul(v.c_str(), &end, 10);
      if (eq == std::string::npos || n == 0 || n > 0xFFFFFFF0ul || end != v.c_str() + eq)
        return Fail("--key-at-poll needs N=KEY with N from 1");
      setup.keys.push_back({v.substr(eq + 1), SimArrival::AtPoll, static_cast<uint32_t>(n)});
    } else if (arg == "root") {
      setup.roots.push_back(v);
    } else if (arg == "cwd") {
      setup.cwd = v;
    } else if (arg == "disk-full-after") {
      char* end = nullptr;
      long long n = std::strtoll(v.c_str(), &end, 10);
      if (n < 0 || v.empty() || *end != '\0') return Fail("--disk-full-after needs a byte count");
      PlatformFailWritesAfter(n);
    } else if (arg == "no-unnamed-files") {
      PlatformRefuseUnnamedFiles(true);
    } else if (arg == "cells") {
      options.printCells = true;
    } else if (arg == "dump") {
      dumpPath = v;
      options.dumpPath = dumpPath.c_str();
    }
  }
  if (args.Has("unattended")) {
    static std::string target;
    target = args.Value("target");
    const char* why = "";
    if (!SetUnattendedRun(args.Has("target") ? target.c_str() : nullptr, args.Has("noexec"), args.Has("quiet"), why))
      return Fail(why);
    options.printScreen = false;  // there is none
  } else if (args.Has("target") || args.Has("noexec") || args.Has("quiet")) {
    return Fail("--target, --noexec and --quiet go with --unattended");
  }
  return StartSimRun(setup, options);
}

int StartSimRun(const SimRunSetup& setup, SimOptions options) {
  // The engine keeps pointers into these for the whole run.
  static std::vector<std::string> roots;
  static std::vector<const char*> rootPointers;
  static char installerPath[PATH_MAX];
  SimClearKeys();
  for (const SimKeys& k : setup.keys) {
    std::string error;
    if (!AddKeys(k.notation, k.arrival, k.poll, error)) return Fail(error);
  }

  // Resolved before --cwd moves us, as the installer knows its own full path.
  if (!realpath(setup.installer.c_str(), installerPath)) {
    std::snprintf(installerPath, sizeof installerPath, "%s", setup.installer.c_str());
  }
  options.installerPath = installerPath;

  if (!setup.roots.empty()) {
    roots = setup.roots;
    for (const std::string& r : roots) rootPointers.push_back(r.c_str());
    PlatformOverrideRoots(rootPointers.data(), static_cast<int>(rootPointers.size()));
  }
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) return Fail("cannot enter " + setup.cwd);

  std::fflush(stdout);
  PlatformRemovePendingFilesOnSignals();
  SimConfigure(options);
  RunInstaller();
}

/*
 * Runs an installer against a simulated screen and scripted keys, with switches that imitate a
 * full disk or an older file system. RunSimCommand turns the options into a SimRunSetup and
 * refuses bad ones, then StartSimRun applies the setup to the engine and platform and starts the
 * run. Their settings are process-wide and keep pointers, so strings that must outlive the set-up
 * are static. StartSimRun is also the entry for a caller that fills a setup of its own, whose
 * command name then heads the messages.
 */
#include "tools/sim_command.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/run_options.h"
#include "platform/child_program.h"
#include "platform/local_zone.h"
#include "platform/pending_files.h"
#include "platform/roots.h"
#include "platform/roots_testing.h"
#include "platform/sim_backend.h"
#include "platform/target_file.h"
#include "platform/target_file_testing.h"
#include "tools/key_notation.h"

namespace {

// "zendrak COMMAND: text": preview runs the same setup under its own name.
int Fail(const std::string& command, const std::string& text) {
  std::fprintf(stderr, "zendrak %s: %s\n", command.c_str(), text.c_str());
  // Gives the misuse code, so callers can return the call itself.
  return ExitMisused;
}

// One key press of the script: `poll` has a meaning for SimArrival::AtPoll and is 0 from the other
// two key options.
struct ScriptedKey {
  KeyCode key;
  SimArrival arrival;
  uint32_t poll;
};

// Every key of the setup, in order; false with `error` when a notation is
// wrong or the keys do not fit the script.
bool ParseKeys(const std::vector<SimKeys>& given, std::vector<ScriptedKey>& out,
               std::string& error) {
  for (const SimKeys& k : given) {
    std::vector<KeyCode> keys;
    if (!ParseKeyNotation(k.notation, keys, error)) return false;
    // One notation may stand for several keys, and they all take the arrival and poll number of
    // their option.
    for (KeyCode key : keys) out.push_back({key, k.arrival, k.poll});
  }
  // Counted over all options together, because they share one script.
  if (out.size() > static_cast<size_t>(SimMaxKeys)) {
    error = "too many keys";
    return false;
  }
  return true;
}

}  // namespace

// The long names must match the strings that RunSimCommand compares or looks up. A name changed
// here alone would be accepted on the command line and then have no effect.
std::vector<OptionEntry> SimCommandOptions() {
  return {
      {"keys", 0, "KEYS", "keys that arrive when the installer waits for one"},
      {"ahead", 0, "KEYS", "keys typed ahead, waiting from the start"},
      {"key-at-poll", 0, "N=KEY", "key KEY arrives at the N-th poll for a waiting key"},
      {"root", 0, "DIR", "search this root instead of the machine's (repeatable)"},
      {"cwd", 0, "DIR", "run in DIR"},
      {"cells", 0, nullptr, "also print the cursor and every cell's attribute"},
      {"dump", 0, "FILE", "write the 4000 screen bytes, cursor column and row"},
      {"disk-full-after", 0, "BYTES",
       "installed files' writes fail as on a full disk\n"
       "once BYTES bytes in all have been written"},
      {"no-unnamed-files", 0, nullptr,
       "write installed files under temporary names, as on a\n"
       "file system that cannot make files without a name"},
      {"unattended", 0, nullptr,
       "run as the installer's --unattended does: no screen,\n"
       "no keys, one line per file and program"},
      {"target", 0, "DIR", "with --unattended: the installer's --target"},
      {"noexec", 0, nullptr, "with --unattended: the installer's --noexec"},
      {"quiet", 0, nullptr, "with --unattended: the installer's --quiet"},
      {"accept", 0, nullptr, "with --unattended: the installer's --accept"},
  };
}

const char SimCommandDetails[] =
    "The run is real: files are installed into the directory that the search finds\n"
    "or the keys type, and the program of a run record is started there. --root\n"
    "keeps the search inside DIR; try installers in a scratch directory. Arguments\n"
    "after \"--\" go to every program the installer starts, as its own \"--\" has it.\n"
    "\n"
    "KEYS: Enter Esc Space Tab Backspace Left Right Up Down Home End Insert Delete\n"
    "      PgUp PgDn F1..F12 Ctrl-A..Ctrl-Z \"text\" 0xNNNN or one character.\n"
    "Exit status: the installer's, or 3 when it waits for a key the script lacks.\n";

int RunSimCommand(const CommandArgs& args) {
  // Every option is read and judged before anything is changed.
  SimOptions options;
  SimRunSetup setup;
  setup.installer = args.positional;
  // Static because SimOptions keeps a bare pointer to the text, which has to stay valid during the
  // run.
  static std::string dumpPath;
  // Options that add to a list, like the keys and roots, keep the order they have in args.options.
  // Names not handled here are looked up after the loop.
  for (const auto& [option, v] : args.options) {
    std::string arg = option->longName;
    if (arg == "keys" || arg == "ahead") {
      setup.keys.push_back({v, arg == "keys" ? SimArrival::OnWait : SimArrival::Ahead, 0});
    } else if (arg == "key-at-poll") {
      // The first '=' splits, so "3==" means the key "=" at poll 3.
      size_t eq = v.find('=');
      char* end = nullptr;
      unsigned long n = eq == std::string::npos ? 0 : std::strtoul(v.c_str(), &end, 10);
      // The number must end exactly at the '=': "12=Enter" passes, while "12x=Enter" stops one
      // character early and is refused. Zero is refused because polls count from 1, and the upper
      // bound keeps the number within 32 bits for the cast below.
      if (eq == std::string::npos || n == 0 || n > 0xFFFFFFF0ul || end != v.c_str() + eq)
        return Fail(setup.command, "--key-at-poll needs N=KEY with N from 1");
      setup.keys.push_back({v.substr(eq + 1), SimArrival::AtPoll, static_cast<uint32_t>(n)});
    } else if (arg == "root") {
      setup.roots.push_back(v);
    } else if (arg == "cwd") {
      setup.cwd = v;
    } else if (arg == "disk-full-after") {
      char* end = nullptr;
      long long n = std::strtoll(v.c_str(), &end, 10);
      // An empty value needs its own test, since strtoll makes 0 of it with `end` at the
      // terminator. A real "0" is accepted and means that the first write already fails.
      if (n < 0 || v.empty() || *end != '\0')
        return Fail(setup.command, "--disk-full-after needs a byte count");
      setup.diskFullAfter = n;
    } else if (arg == "no-unnamed-files") {
      setup.refuseUnnamedFiles = true;
    } else if (arg == "cells") {
      options.printCells = true;
    } else if (arg == "dump") {
      dumpPath = v;
      options.dumpPath = dumpPath.c_str();
    }
  }
  // Judged after the loop, so it does not matter where --unattended stands among the options.
  setup.unattended = args.Has("unattended");
  if (!setup.unattended &&
      (args.Has("target") || args.Has("noexec") || args.Has("quiet") || args.Has("accept")))
    return Fail(setup.command, "--target, --noexec, --quiet and --accept go with --unattended");
  // Kept apart from the value, so that StartSimRun can pass null for an absent --target and still
  // pass on an empty one.
  setup.hasTarget = args.Has("target");
  setup.target = args.Value("target");
  setup.noExec = args.Has("noexec");
  setup.quiet = args.Has("quiet");
  setup.accept = args.Has("accept");
  setup.programArgs = args.trailing;
  return StartSimRun(setup, options);
}

// Parsing the keys and the unattended settings come first, so that a refusal there leaves the
// script, the roots and the directory as they were. The changes after that are applied in an order
// that matters for relative paths.
int StartSimRun(const SimRunSetup& setup, SimOptions options) {
  // The engine keeps pointers into these for the whole run.
  static std::vector<std::string> roots;
  static std::vector<const char*> rootPointers;
  static char installerPath[PATH_MAX];
  static std::vector<std::string> programArgs;
  static std::vector<char*> programArgPointers;
  std::vector<ScriptedKey> keys;
  std::string error;
  if (!ParseKeys(setup.keys, keys, error)) return Fail(setup.command, error);
  if (setup.unattended) {
    // The last that may refuse; it changes nothing when it does.
    const char* why = "";
    // Null stands for no target given. On refusal `why` carries the reason into the message.
    if (!SetUnattendedRun(setup.hasTarget ? setup.target.c_str() : nullptr, setup.noExec,
                          setup.quiet, why))
      return Fail(setup.command, why);
    runOptions.accept = setup.accept;
    options.printScreen = false;  // there is none
  }

  // Copied into the static vector before pointers to its strings are taken. Changing the vector
  // afterwards would leave those pointers dangling.
  programArgs = setup.programArgs;
  programArgPointers.clear();
  for (std::string& a : programArgs) programArgPointers.push_back(a.data());
  if (!PlatformAppendProgramArguments(programArgPointers.data(),
                                      static_cast<int>(programArgPointers.size())))
    return Fail(setup.command, "not enough memory");

  // Cleared first, so that the script holds just the keys of this setup, added in their order.
  SimClearKeys();
  for (const ScriptedKey& k : keys) SimAddKey(k.key, k.arrival, k.poll);
  // A negative count means no limit, which is why 0 can stand for a disk that is full from the
  // start.
  if (setup.diskFullAfter >= 0) PlatformFailWritesAfter(setup.diskFullAfter);
  if (setup.refuseUnnamedFiles) PlatformRefuseUnnamedFiles(true);

  // Resolved before --cwd moves us, as the installer knows its own full path.
  if (!realpath(setup.installer.c_str(), installerPath)) {
    // Without a resolved path the given one is used as it stands, and the run goes on. snprintf
    // cuts it to the buffer and ends it with a zero.
    std::snprintf(installerPath, sizeof installerPath, "%s", setup.installer.c_str());
  }
  // Run from /work with --cwd /tmp, "out/a.run" has become /work/out/a.run by now. Resolved after
  // the chdir below, it would have meant /tmp/out/a.run.
  options.installerPath = installerPath;

  // Without --root no override is made, and the search uses the machine's own roots.
  if (!setup.roots.empty()) {
    roots = setup.roots;
    for (const std::string& r : roots) rootPointers.push_back(r.c_str());
    PlatformOverrideRoots(rootPointers.data(), static_cast<int>(rootPointers.size()));
  }
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0)
    return Fail(setup.command, "cannot enter " + setup.cwd);

  // Sends out what is still buffered, so that it comes before the output of programs the run
  // starts.
  std::fflush(stdout);
  PlatformRemovePendingFilesOnSignals();
  // Takes the options in their final form: the installer path and, for an unattended run,
  // printScreen were set above.
  SimConfigure(options);
  // As the installer does at its start: nothing is read while records run.
  PlatformReadLocalZone();
  RunInstaller();
}

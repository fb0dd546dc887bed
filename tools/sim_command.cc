#include "tools/sim_command.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/installer_state.h"
#include "engine/unattended.h"
#include "platform/dirs.h"
#include "platform/sim_backend.h"
#include "platform/target_file.h"
#include "tools/key_notation.h"

namespace {

const char Usage[] =
    "usage: zendrak sim INSTALLER [--keys KEYS] [--ahead KEYS] [--key-at-poll N=KEY]...\n"
    "                   [--root DIR]... [--cwd DIR] [--cells] [--dump FILE]\n"
    "                   [--disk-full-after BYTES]\n"
    "                   [--unattended [--target DIR] [--noexec] [--quiet]]\n"
    "  --keys KEYS        keys that arrive when the installer waits for one\n"
    "  --ahead KEYS       keys typed ahead, waiting from the start\n"
    "  --key-at-poll N=K  key K arrives at the N-th poll for a waiting key\n"
    "  --root DIR         search this root instead of the machine's (repeatable)\n"
    "  --cwd DIR          run in DIR\n"
    "  --cells            also print the cursor and every cell's attribute\n"
    "  --dump FILE        write the 4000 screen bytes, cursor column and row\n"
    "  --disk-full-after BYTES  installed files' writes fail as on a full disk\n"
    "                     once BYTES bytes in all have been written\n"
    "  --unattended ...   run as the installer's --unattended does: no screen,\n"
    "                     no keys, one line per file and program\n"
    "KEYS: Enter Esc Space Tab Backspace Left Right Up Down Home End Insert Delete\n"
    "      PgUp PgDn F1..F12 Ctrl-A..Ctrl-Z \"text\" 0xNNNN or one character.\n"
    "Exit status: the installer's, or 3 when it waits for a key the script lacks.\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "zendrak sim: %s\n", text.c_str());
  return 2;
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

int RunSimCommand(int argc, char** argv) {
  SimOptions options;
  std::string installerArg;
  std::string cwd;
  static std::string target;
  bool unattended = false, targetGiven = false, noExec = false, quiet = false;
  static std::vector<std::string> roots;
  static std::string dumpPath;
  static char installerPath[PATH_MAX];
  SimClearKeys();
  struct Pending {
    std::string notation;
    SimArrival arrival;
    uint32_t poll;
  };
  std::vector<Pending> pending;

  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (arg == "--keys" || arg == "--ahead") {
      if (!value(v)) return Fail(arg + " needs a value");
      pending.push_back({v, arg == "--keys" ? SimArrival::OnWait : SimArrival::Ahead, 0});
    } else if (arg == "--key-at-poll") {
      if (!value(v)) return Fail(arg + " needs N=KEY");
      size_t eq = v.find('=');
      char* end = nullptr;
      unsigned long n = eq == std::string::npos ? 0 : std::strtoul(v.c_str(), &end, 10);
      if (eq == std::string::npos || n == 0 || n > 0xFFFFFFF0ul || end != v.c_str() + eq)
        return Fail("--key-at-poll needs N=KEY with N from 1");
      pending.push_back({v.substr(eq + 1), SimArrival::AtPoll, static_cast<uint32_t>(n)});
    } else if (arg == "--root") {
      if (!value(v)) return Fail("--root needs a directory");
      roots.push_back(v);
    } else if (arg == "--cwd") {
      if (!value(cwd)) return Fail("--cwd needs a directory");
    } else if (arg == "--disk-full-after") {
      char* end = nullptr;
      long long n = value(v) ? std::strtoll(v.c_str(), &end, 10) : -1;
      if (n < 0 || v.empty() || *end != '\0') return Fail("--disk-full-after needs a byte count");
      PlatformFailWritesAfter(n);
    } else if (arg == "--unattended") {
      unattended = true;
    } else if (arg == "--target") {
      if (!value(target)) return Fail("--target needs a directory");
      targetGiven = true;
    } else if (arg == "--noexec") {
      noExec = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--cells") {
      options.printCells = true;
    } else if (arg == "--dump") {
      if (!value(dumpPath)) return Fail("--dump needs a file");
      options.dumpPath = dumpPath.c_str();
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail("unknown option " + arg + "\n" + Usage);
    } else if (installerArg.empty()) {
      installerArg = arg;
    } else {
      return Fail("one installer only");
    }
  }
  if (installerArg.empty()) return Fail(std::string("no installer given\n") + Usage);
  if ((targetGiven || noExec || quiet) && !unattended) return Fail("--target, --noexec and --quiet go with --unattended");

  for (const Pending& p : pending) {
    std::string error;
    if (!AddKeys(p.notation, p.arrival, p.poll, error)) return Fail(error);
  }

  // Resolved before --cwd moves us, as the installer knows its own full path.
  if (!realpath(installerArg.c_str(), installerPath)) {
    std::snprintf(installerPath, sizeof installerPath, "%s", installerArg.c_str());
  }
  options.installerPath = installerPath;

  if (!roots.empty()) {
    static std::vector<const char*> rootPointers;
    for (const std::string& r : roots) rootPointers.push_back(r.c_str());
    PlatformOverrideRoots(rootPointers.data(), static_cast<int>(rootPointers.size()));
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) return Fail("cannot enter " + cwd);

  if (unattended) {
    const char* why = "";
    if (!SetUnattendedRun(targetGiven ? target.c_str() : nullptr, noExec, quiet, why)) return Fail(why);
    options.printScreen = false;  // there is none
  }

  std::fflush(stdout);
  SimConfigure(options);
  RunInstaller();
}

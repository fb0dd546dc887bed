#pragma once
// The installer's own command line: what a user or a provisioning script
// may ask of it besides running its screens (docs/options.md).

#include <cstddef>
#include <cstdint>

enum class InstallerAction : uint8_t {
  Run,  // the chain, on the terminal or unattended
  Help,
  Version,
  List,
  Check,
  Extract,
  Plan,           // what an unattended run would do, nothing written
  Verify,         // the install log against what is installed
  Uninstall,      // what the install put there, removed
  PlanUninstall,  // what --uninstall would remove
  License,        // the licence texts on standard output
};

struct InstallerOptions {
  InstallerAction action = InstallerAction::Run;
  bool unattended = false;
  const char* target = nullptr;  // --target DIR, in the OS's encoding
  bool noExec = false;
  bool quiet = false;
  bool json = false;    // --plan: one JSON document
  bool accept = false;  // --accept: the licence, unattended
  const char* extractDir = nullptr;
  // What follows "--": arguments for every program the run starts.
  char** programArgs = nullptr;
  int programArgCount = 0;
};

// Parses argv. Arguments that do not begin with "--" are ignored, as the
// installer always did; "--" ends the options, and what follows it is kept
// for the programs the run starts. Names are whole (no
// abbreviations). False, with one line in `error` that names the option
// and --help (as the installer's NAME --help), when the options cannot be
// followed.
bool ParseInstallerOptions(int argc, char** argv, InstallerOptions& options, char* error,
                           size_t cap);

// The installer as it was started, for the lines that name it: argv[0] as
// given ("./setup.run"), or "installer" without one.
const char* InstallerName(int argc, char** argv);

// What --help prints below its first line, "Usage: NAME [OPTION]...".
extern const char InstallerHelp[];

// The first line of --version; the engine adds the payload's record count.
extern const char InstallerVersion[];
// The version of Zendrak alone ("1.1.0"), as the install log records it.
extern const char ZendrakVersion[];

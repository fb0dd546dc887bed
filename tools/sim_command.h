#pragma once
// `zendrak sim INSTALLER ...`: runs an installer headless. Never returns
// when the run starts; returns an exit status for usage errors.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim_backend.h"
#include "tools/command_args.h"

std::vector<OptionEntry> SimCommandOptions();
extern const char SimCommandDetails[];
int RunSimCommand(const CommandArgs& args);

// Keys in the runner's notation and when they arrive.
struct SimKeys {
  std::string notation;
  SimArrival arrival = SimArrival::OnWait;
  uint32_t poll = 0;
};

struct SimRunSetup {
  std::string command = "sim";  // whose messages: "zendrak sim: ..."
  std::string installer;
  std::vector<SimKeys> keys;
  std::vector<std::string> roots;   // empty: the machine's
  std::string cwd;                  // empty: ours
  int64_t diskFullAfter = -1;       // --disk-full-after; negative: never
  bool refuseUnnamedFiles = false;  // --no-unnamed-files
  // --unattended, and its --target (given or not), --noexec, --quiet and
  // --accept.
  bool unattended = false;
  bool hasTarget = false;
  std::string target;
  bool noExec = false;
  bool quiet = false;
  bool accept = false;
  // What follows "--": appended to every program the installer starts, as
  // the installer's own "-- ARG..." has it.
  std::vector<std::string> programArgs;
};

// Configures the headless backend and runs the installer in this process:
// never returns once it runs; returns ExitMisused (with the message on
// standard error) when the setup cannot be made. The keys are read and
// judged before anything is changed.
int StartSimRun(const SimRunSetup& setup, SimOptions options);

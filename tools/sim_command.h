#pragma once
// `zendrak sim INSTALLER ...`: runs an installer headless. Never returns
// when the run starts; returns an exit status for usage errors.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim_backend.h"
#include "tools/command_line.h"

std::vector<OptionSpec> SimCommandOptions();
extern const char SimCommandDetails[];
int RunSimCommand(const CommandArgs& args);

// Keys in the runner's notation and when they arrive.
struct SimKeys {
  std::string notation;
  SimArrival arrival = SimArrival::OnWait;
  uint32_t poll = 0;
};

struct SimRunSetup {
  std::string installer;
  std::vector<SimKeys> keys;
  std::vector<std::string> roots;  // empty: the machine's
  std::string cwd;                 // empty: ours
};

// Configures the headless backend and runs the installer in this process:
// never returns once it runs; returns ExitMisused (with the message on
// standard error) when the setup cannot be made.
int StartSimRun(const SimRunSetup& setup, SimOptions options);

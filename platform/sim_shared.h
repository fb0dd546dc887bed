#pragma once
// Between the headless backend's two files: terminal-sim.cc (the virtual
// screen and the scripted keys) keeps the options SimConfigure gave;
// own_process-sim.cc (output and the way out) ends the run.

#include "platform/sim_backend.h"

const SimOptions& SimRunOptions();

// The installer waits for a key that the script does not have: the run
// ends with SimOutOfKeysExit, without the screen hook's last call.
[[noreturn]] void SimEndOutOfKeys();

#pragma once
// Runs the engine inside the test process: the headless backend's exit hook
// jumps back here instead of ending the process.

#include <csetjmp>
#include <string>

#include "platform/sim_backend.h"

// Runs `body` (which ends the engine's way: FatalStop, RunInstaller ...)
// and returns the exit code it ended with. Engine state, the screen and the
// decoder are reset first. `pollHook`: see SimOptions.
int RunEngine(void (*body)(), const char* installerPath = "",
              void (*pollHook)(uint32_t poll) = nullptr);

// Closes what a stopped run left open and zeroes the engine's state.
void ResetEngineState();

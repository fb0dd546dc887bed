#pragma once
// The headless console backend: a virtual screen and scripted keys. The
// `sim` command and the tests configure it before they run the engine.

#include <cstdint>

#include "screen/text_screen.h"

enum class SimArrival {
  Ahead,   // waiting from the start, as if typed ahead
  OnWait,  // arrives when the installer blocks waiting for a key
  AtPoll,  // arrives at the n-th KeyWaiting poll
};

struct SimOptions {
  const char* installerPath = "";
  bool printScreen = true;  // the final screen as text on standard output
  bool printCells = false;  // and the attributes and the cursor
  const char* dumpPath = nullptr;
  bool quiet = false;  // nothing at all on standard output
  // Called instead of ending the process (fuzzing, in-process tests).
  void (*exitHook)(int code) = nullptr;  // must not return
  // Called at every key poll with its number, from 1: in-process tests
  // change the world there, in the middle of a record.
  void (*pollHook)(uint32_t poll) = nullptr;
  // Sees the screen the user would see each time the installer waits for
  // a key that has not arrived (code -1), and as it ends (the exit code;
  // not when it runs out of scripted keys). Records may be running: it
  // must not allocate.
  void (*screenHook)(const TextScreen& screen, int code) = nullptr;
};

// Exit code when the installer waits for a key that the script lacks.
constexpr int SimOutOfKeysExit = 3;

void SimConfigure(const SimOptions& options);
void SimClearKeys();
// The keys a script holds at most.
constexpr int SimMaxKeys = 4096;
// False when the key script is full.
bool SimAddKey(KeyCode key, SimArrival arrival, uint32_t poll = 0);
// What the virtual terminal shows now (a zeroed screen before any drawing).
const TextScreen& SimShownScreen();

// Headless backend: the console draws into memory and keys come from a
// script. Linked into the tool and the tests instead of the real terminal,
// with own_process-sim.cc instead of the real process.

#include "platform/sim_backend.h"
#include "platform/sim_shared.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace {

constexpr int MaxKeys = SimMaxKeys;

struct ScriptedKey {
  KeyCode key;
  SimArrival arrival;
  uint32_t poll;
};

SimOptions options;
ScriptedKey script[MaxKeys];
int scriptCount = 0;
int scriptNext = 0;        // next OnWait key
KeyCode visible[MaxKeys];  // keys that have arrived, oldest first
int visibleHead = 0;
int visibleCount = 0;
uint32_t polls = 0;
// Keys still waiting for their poll; the search polls once per directory
// entry, so the script is looked through only while there are any.
int polledPending = 0;
TextScreen blankScreen;
const TextScreen* shown = &blankScreen;

void Arrive(KeyCode key) {
  if (visibleCount < MaxKeys) visible[(visibleHead + visibleCount++) % MaxKeys] = key;
}

// Moves the keys whose poll has come into the buffer, in script order.
void DeliverPolled() {
  for (int i = 0; i < scriptCount; ++i) {
    ScriptedKey& k = script[i];
    if (k.arrival == SimArrival::AtPoll && k.poll != 0 && k.poll <= polls) {
      Arrive(k.key);
      k.poll = 0;
      --polledPending;
    }
  }
}

}  // namespace

void SimConfigure(const SimOptions& o) {
  options = o;
  shown = &blankScreen;
  polls = 0;
}

void SimClearKeys() {
  scriptCount = scriptNext = polledPending = 0;
  visibleHead = visibleCount = 0;
}

bool SimAddKey(KeyCode key, SimArrival arrival, uint32_t poll) {
  if (scriptCount >= MaxKeys) return false;
  script[scriptCount++] = {key, arrival, poll};
  if (arrival == SimArrival::Ahead) Arrive(key);
  if (arrival == SimArrival::AtPoll && poll != 0) ++polledPending;
  return true;
}

const TextScreen& SimShownScreen() { return *shown; }

const SimOptions& SimRunOptions() { return options; }

TerminalStatus PlatformOpenTerminal() { return TerminalStatus::Ready; }
void PlatformRunWithoutTerminal() {}

void PlatformShowScreen(const TextScreen& screen) { shown = &screen; }
void PlatformShowStopScreen(const TextScreen& screen) { shown = &screen; }

bool PlatformKeyWaiting() {
  ++polls;
  if (options.pollHook) options.pollHook(polls);
  if (polledPending > 0) DeliverPolled();
  return visibleCount > 0;
}

KeyCode PlatformReadKey() {
  if (visibleCount == 0) {
    if (options.screenHook) options.screenHook(*shown, -1);
    while (scriptNext < scriptCount && script[scriptNext].arrival != SimArrival::OnWait)
      ++scriptNext;
    if (scriptNext < scriptCount) {
      Arrive(script[scriptNext++].key);
    } else if (polledPending > 0) {
      // The installer waits before the poll came: the key arrives now.
      polls = 0xFFFFFFFFu;
      DeliverPolled();
    } else {
      SimEndOutOfKeys();
    }
  }
  KeyCode key = visible[visibleHead];
  visibleHead = (visibleHead + 1) % MaxKeys;
  --visibleCount;
  return key;
}

// Keys that arrived (typed ahead, or at a poll) are gone; those that come
// when the installer waits are still to come.
void PlatformDropTypedAhead() { visibleHead = visibleCount = 0; }

// Where a terminal would beep: a line on standard error, one per bell.
void PlatformRingBell() {
  if (options.quiet) return;
  const char note[] = "sim: bell\n";
  WriteAll(2, note, sizeof note - 1);
}

void PlatformReleaseTerminal() {}
void PlatformReacquireTerminal() {}
void PlatformRestoreTerminal() {}

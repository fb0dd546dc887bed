#pragma once
// The console's backend: a terminal (or, in the headless build, a virtual
// screen with scripted keys). Chosen at link time.

#include "console/text_screen.h"

enum class TerminalStatus { Ready, NoTerminal, TooSmall };

// Takes the terminal into raw mode. Called once, before the installer file
// is opened.
TerminalStatus PlatformOpenTerminal();
// Brings the visible screen up to date with `screen`: one write.
void PlatformShowScreen(const TextScreen& screen);
// True when a key is waiting; never blocks, never loses input.
bool PlatformKeyWaiting();
// Waits for one key.
KeyCode PlatformReadKey();
// Around a launched program: the terminal in its normal mode, then back.
void PlatformReleaseTerminal();
void PlatformReacquireTerminal();
// Puts the terminal back as it was found; safe to call more than once.
void PlatformRestoreTerminal();

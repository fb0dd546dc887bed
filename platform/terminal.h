#pragma once
// The console's backend: a terminal (or, in the headless build, a virtual
// screen with scripted keys). Chosen at link time.

#include "screen/text_screen.h"

enum class TerminalStatus {
  Ready,
  NoTerminal,
  TooSmall,  // smaller than 80 x 25, and the user quit instead of enlarging it
};

// Takes the terminal into raw mode. Called once, before the installer file
// is opened. A terminal smaller than the screen is asked to grow; if it
// does not, the user is asked to enlarge it, and this waits until it is
// large enough or the user quits.
TerminalStatus PlatformOpenTerminal();
// For a run without a terminal: the signal handling of a run on one
// (SIGINT ends the process with 255, every other signal whose default
// action ends it as itself, each after removing unfinished files), and
// /dev/tty is never opened. The console then neither draws nor reads keys.
void PlatformRunWithoutTerminal();
// Brings the visible screen up to date with `screen`, which must stay where
// it is. While records run the terminal may be a frame behind for a few
// milliseconds (at most about 60 frames a second); every key wait, launch
// and way out shows the latest screen first.
void PlatformShowScreen(const TextScreen& screen);
// The screen of a stop, shown at once. The way out leaves the cursor where
// the screen has it, so that the shell's prompt follows the message.
void PlatformShowStopScreen(const TextScreen& screen);
// True when a key is waiting; never blocks, never loses input. Cheap
// enough for every directory entry: the terminal itself is asked at most
// about every 10 ms.
bool PlatformKeyWaiting();
// Waits for one key.
KeyCode PlatformReadKey();
// Called before a prompt is drawn: every key that arrives before the next
// frame is sent to the terminal (or, when no cell changes, before the next
// key read) is dropped, so the prompt takes only keys typed at it.
void PlatformDropTypedAhead();
// Rings the terminal's bell, with the next frame: once per call.
void PlatformRingBell();
// Around a launched program: the screen cleared and the cursor home, the
// terminal in its normal mode; then back. Afterwards the next screen is
// drawn whole, over whatever the program left.
void PlatformReleaseTerminal();
void PlatformReacquireTerminal();
// Shows the latest screen and puts the terminal back as it was found; safe
// to call more than once.
void PlatformRestoreTerminal();

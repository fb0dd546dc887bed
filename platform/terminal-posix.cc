// Placeholder until the real terminal backend lands.
#include "platform/terminal.h"

TerminalStatus PlatformOpenTerminal() { return TerminalStatus::NoTerminal; }
void PlatformShowScreen(const TextScreen&) {}
bool PlatformKeyWaiting() { return false; }
KeyCode PlatformReadKey() { return KeyEsc; }
void PlatformReleaseTerminal() {}
void PlatformReacquireTerminal() {}
void PlatformRestoreTerminal() {}

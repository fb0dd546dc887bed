#pragma once
// Files that must not outlive the process: a target written under a
// temporary name is removed on every way out.

// Async-signal-safe: called from PlatformExit and from signal handlers.
void PlatformRemovePendingFiles();

#pragma once
// Files that must not outlive the process: a target written under a
// temporary name is removed on every way out.

// Async-signal-safe: called from PlatformExit and from signal handlers.
void PlatformRemovePendingFiles();

// For a program without the terminal backend's handlers (the tool): SIGINT
// and every other signal whose default action ends the process
// (platform/ending_signals-posix.h) remove the pending files, then end the
// process as the signal would have.
void PlatformRemovePendingFilesOnSignals();

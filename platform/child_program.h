#pragma once
// Running a program in a directory and coming back, for RunProgram records.
// Names and texts come in as CP437 bytes and are translated here.

#include <cstdint>

// The directory to come back to, held by descriptor so that no path length
// can get in the way.
struct PlatformSavedDir {
  int fd = -1;
};

// Remembers the current directory; false when it cannot be held.
bool PlatformSaveCwd(PlatformSavedDir& saved);
// Goes back to the remembered directory and lets go of it. A failure is not
// reported; without a remembered directory nothing changes.
void PlatformRestoreCwd(PlatformSavedDir& saved);
// Lets go of the remembered directory without going back.
void PlatformForgetCwd(PlatformSavedDir& saved);

// Makes the target directory `dir` (as targetDir holds it) the current
// directory: the directory the installed files went into when an entry
// went there (held since, so that the path moved away or replaced by a
// link meanwhile changes nothing), else the path, without its trailing
// '/'. False when it cannot be entered, or was removed since.
bool PlatformEnterTargetDir(const uint8_t* dir, int count);

// Standard input becomes /dev/null, for the installer and so for every
// program it runs: a run without a terminal must never wait for input.
void PlatformDetachStandardInput();

// The arguments given to the installer after "--", in the OS's encoding:
// appended as they are, each as one argument, to every program it starts.
// Called once, before the chain runs; the room for them is taken then, so
// that nothing is allocated while records run. False without that room.
bool PlatformAppendProgramArguments(char* const* args, int count);

// Runs the program `name` (relative to the current directory, never looked
// up along PATH) with the blank-separated words of `params` as its
// arguments, then those of PlatformAppendProgramArguments, and the
// installer's environment, and waits for its end.
// SIGINT and SIGQUIT are ignored while it runs. Returns whether the program
// could be started; its exit status is not looked at.
bool PlatformRunProgram(const uint8_t* name, int nameCount, const uint8_t* params, int paramCount);

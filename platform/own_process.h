#pragma once
// The process: standard output, the program's own path, the way out.

#include <cstddef>

// Called first: a closed standard output must not end the installer.
void PlatformStartProcess();
void PlatformWriteStdout(const char* text, size_t count);
void PlatformWriteStderr(const char* text, size_t count);
// Whether standard output (1) or standard error (2) is a terminal.
bool PlatformStreamIsTerminal(int stream);
// The running installer file in the OS's encoding.
const char* PlatformInstallerPath();
// Gives the terminal back, removes unfinished files, and ends the process.
[[noreturn]] void PlatformExit(int code);

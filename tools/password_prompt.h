#pragma once
// Where a secret key's password comes from: the terminal, never the command
// line; or, for scripts, the first line of a file the user names (a pipe
// such as /dev/stdin or <(...) will do).

#include <string>

#include "tools/signing.h"

// Shows `prompt` on the controlling terminal (/dev/tty) and reads a line
// there with echo off. The terminal's mode is given back on every way out,
// a signal included; after a stop (Ctrl-Z) the prompt is shown again. False
// with the reason: no terminal, the end of input, a line too long.
bool AskPassword(const std::string& prompt, Password& password, std::string& error);

// The first line of `path`, its line end (LF or CR LF) left out.
bool ReadPasswordFile(const std::string& path, Password& password, std::string& error);

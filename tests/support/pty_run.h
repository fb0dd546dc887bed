#pragma once
// A program on a pseudo-terminal of its own (its controlling terminal), as
// a user at a terminal runs it, keys included. A program that takes the
// terminal into raw mode may drop what was typed before, so a key goes
// only once the screen shows what it answers; the time limits are guards
// against a program that hangs, never part of what a test checks.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/terminal_screen.h"

struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  int errFd = -1;  // standard error goes to a file of its own, not the terminal
  TerminalScreen screen;
  std::string sent;  // every byte the program sent to the terminal
  int exitCode = -1;

  // Starts argv in `cwd` on a fresh terminal of that size.
  TerminalRun(const std::vector<std::string>& argv, const std::string& cwd, int columns = 80,
              int rows = 25);
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the program draws until a row of the screen shows `text`;
  // false when the program ended first or nothing came for a minute.
  bool WaitFor(const std::string& text);
  // The same until `done` holds for the screen (its bells, its cursor ...).
  bool WaitUntil(const std::function<bool(const TerminalScreen&)>& done);
  // In one write, so that the program finds all of `bytes` at its next read.
  void Type(const std::string& bytes);
  void Signal(int sig);
  // The terminal's new size, as a user's window resized: the program gets
  // SIGWINCH.
  void Resize(int columns, int rows);
  // Reads on to the program's end: its exit code, 128 + the signal when
  // one ended it, -1 when it had not ended after a minute without output.
  int Finish();
  // What the program wrote on standard error.
  std::string Err() const;

 private:
  // One read of the terminal into the screen; false at the program's end
  // or after `timeoutMs` without output.
  bool ReadSome(int timeoutMs);
};

// Runs argv to its end on an 80 x 25 terminal, no keys: its exit code as
// TerminalRun::Finish gives it.
int RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd);

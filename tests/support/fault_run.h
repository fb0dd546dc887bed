#pragma once
// Runs programs with a fault at one exact system call, so that what a
// signal, a kill or a refused call leaves behind is tested without timing
// luck: strace finds the call in a first run, and the next run, in a scene
// made afresh, gets the fault there.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/pty_run.h"

// Empty when strace can trace here; else why not.
std::string WhyNoStrace();

struct Fault {
  std::string syscall;  // "openat", "write", "linkat" ...
  // Sees every traced call in order, as strace prints it; true for the one
  // to hit (which must be a call of `syscall`).
  std::function<bool(const std::string& line)> at;
  std::string action;  // as strace's -e inject takes it: "signal=SIGTERM", "error=EOPNOTSUPP"
};

// The n-th (from 1) creation of a file: an openat with O_CREAT or O_TMPFILE
// that succeeded.
std::function<bool(const std::string&)> NthCreate(int n);
// The first write to the file of the n-th creation.
std::function<bool(const std::string&)> FirstWriteToNthCreate(int n);
// The first call whose line holds `text`.
std::function<bool(const std::string&)> LineWith(const std::string& text);

struct FaultRun {
  int exitCode = -1;
  std::string missed;  // the fault whose call never came, when one did not
};

// Runs argv on a terminal (or, `onTerminal` false, without one, standard
// input from /dev/null), under strace, with every fault at its call.
// `prepare` makes the scene afresh for each run and returns the directory
// to run in; the faults are found one after another, each in a run that
// already has the ones before it.
FaultRun RunWithFaults(const std::vector<std::string>& argv,
                       const std::function<std::string()>& prepare,
                       const std::vector<Fault>& faults, bool onTerminal = true);

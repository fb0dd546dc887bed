#pragma once
// The signals whose default action ends the process, which the installer
// and the tool catch to put things back first (the terminal, a pending
// temporary file) and then end as that signal. Not among them: SIGINT,
// which each handles its own way (the installer ends with exit status
// 255), and SIGPIPE and SIGXFSZ, which the installer ignores so that a
// failed write is reported as one.

#include <signal.h>

#include <initializer_list>

// Those a program faults into itself (a crash, a system call a filter
// forbids, a breakpoint): handled on a stack of their own, once.
inline constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Every other one: requests to end, timers and limits, and the real-time
// signals, which nothing in the process uses.
template <typename Each>
void ForEachRequestToEnd(Each each) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                  SIGPWR, SIGSTKFLT, SIGIO})
    each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

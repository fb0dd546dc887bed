#pragma once
// How a run ended, as its exit status tells a script; signals from outside
// end it with 255 or by the signal itself.

constexpr int ExitDone = 0;     // the chain ran to its end
constexpr int ExitFailed = 1;   // an error stop
constexpr int ExitAborted = 2;  // the user stopped the run

#pragma once
// The installer's main program: start-up, the record loop, the end.

// The process entry of the installer, its options set (engine/run_options.h);
// never returns.
[[noreturn]] void RunInstaller();

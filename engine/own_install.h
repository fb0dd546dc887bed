#pragma once
// --verify and --uninstall of this installer (docs/options.md): its install
// log in the target directory (--target DIR, else the current one), read as
// engine/installed_files.h reads it, with the installer's own manifest
// beside it: what a stopped install's log lacks is found there, each file
// of the installer that stands where it goes with its size and checksum as
// installed.

// With the manifest loaded; ends the process with the exit status.
[[noreturn]] void CheckOwnInstall();

#pragma once
// The directory an installed file, or a tree's directory or link, goes
// into: reached from the target directory (or a directory the caller holds)
// along the name, and held while further entries go into it
// (platform/target_dirs-posix.cc).

#include <cstdint>

#include "platform/make_dirs.h"

// What a file record asks for. Texts are CP437 bytes, as the engine holds
// them. The directory is opened once, following the path as given, and held
// while further files go into it: every step on the file (create, link,
// rename, unlink) is then made relative to that directory, so a file lands
// in the directory where it began even when the path is moved or replaced
// by a link meanwhile. The target directory itself stays held for the run
// (platform/child_program.h starts programs there).
struct TargetRequest {
  // The target directory, put in front of the name unchanged; empty: the
  // current one.
  const uint8_t* dir = nullptr;
  int dirLength = 0;
  // Instead of `dir`: a directory the caller holds open (--extract, zendrak
  // extract); PlatformReleaseTargetDirectory before it is closed.
  const PlatformDir* top = nullptr;
  // The file's name; a '/' in it leads into a subdirectory, which must exist.
  const uint8_t* name = nullptr;
  int nameLength = 0;
  // FileIfMissing: an entry of that name, also one that appears meanwhile,
  // stays.
  bool keepExisting = false;
  // An installer with a manifest, and extracting: the directories of the
  // name are entered without following links (a link or file where a
  // directory must be is a failure) and made, 0777 less the umask, where
  // missing.
  bool makeDirectories = false;
  // The manifest's bits for the file, new or replacing one (less the umask);
  // -1: those of the plain format (a replaced file keeps its own).
  int mode = -1;
  // An installer with a manifest: a file in the way is replaced whatever
  // its bits, as tar and dpkg replace it; the plain format refuses a
  // read-only one.
  bool replaceReadOnly = false;
};

// After a failure of one of the calls of platform/target_file.h or of
// platform/tree_entries.h, with makeDirectories: the step of the name (in
// the OS's encoding) that could not be made (`making`) or entered; empty
// when the failure was not at a step of the name.
const char* PlatformFailedStep(bool& making);

// Lets go of the directories held for the last target and of the target
// directory. Only needed by a process that runs several installations,
// each from its own directory.
void PlatformReleaseTargetDirectory();

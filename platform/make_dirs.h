#pragma once
// Making directories that do not exist yet: the directory of --target with
// its parents, and the directories of --extract and of the names extracted
// into it.

#include <cstdint>

struct PlatformDir {
  int fd = -1;
};

// Makes the directory `path` (CP437 bytes, as the engine holds them) and
// every missing directory above it, as `mkdir -p` does, following the path
// as given. True when it is a directory afterwards, also when it was one
// already.
bool PlatformMakeDirectories(const uint8_t* path, int length);

// The directory `osPath` (in the OS's encoding), made with its parents
// where missing, held open. False with errno set; `made` tells whether the
// making or the opening failed.
bool PlatformOpenDirMaking(PlatformDir& dir, const char* osPath, bool& made);

// Below `top`, the directories that lead to the last step of `osName` (a
// relative path in the OS's encoding whose steps the caller has judged),
// each made where missing and entered without following a symbolic link,
// so that nothing lands outside `top`.
struct ParentWalk {
  PlatformDir parent;          // the last of them; a new descriptor of `top` when there is none
  const char* base = nullptr;  // the last step, inside osName
  const char* failedStep = nullptr;  // on failure: the step, and its length
  int failedLength = 0;
  bool couldNotMake = false;  // on failure: made (true) or entered (false)
};
// False, with errno set and the failed step named, when a step cannot be
// made or entered.
bool PlatformOpenParents(const PlatformDir& top, const char* osName, ParentWalk& walk);

void PlatformReleaseDir(PlatformDir& dir);

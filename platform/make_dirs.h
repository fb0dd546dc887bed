#pragma once
// Making directories that do not exist yet: a target directory with its
// parents (typed in the path editor, given with --target), and the
// directory of --extract and of zendrak extract, held open while the files
// go below it (platform/target_file.h).

struct PlatformDir {
  int fd = -1;
};

// The directory `osPath` (in the OS's encoding), made with its parents
// where missing, held open. False with errno set; `made` tells whether the
// making or the opening failed.
bool PlatformOpenDirMaking(PlatformDir& dir, const char* osPath, bool& made);

void PlatformReleaseDir(PlatformDir& dir);

// For the platform's own files: mkdir -p of `osPath` (NUL-terminated,
// changed on the way and put back), 0777 less the umask, following links
// as the path is given. True when it is a directory afterwards, also when
// it was one already; else false with errno set.
bool MakeDirectoryPath(char* osPath);

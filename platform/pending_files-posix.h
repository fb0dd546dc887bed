#pragma once
// The one temporary name that stands for an installed file (or link) until
// it is complete, as target_file-posix.cc and tree_entries-posix.cc make
// them: registered from the moment it exists, so that every way out
// (PlatformRemovePendingFiles) removes it, until it has been renamed into
// place or removed.

// What makes the entry: a descriptor (or 0) on success, -1 with errno set
// on failure. `with` is the caller's.
using PendingMaker = int (*)(int dirFd, const char* name, const void* with);

// Makes an entry with `make` under a fresh name ".BASE.zdk-XXXXXX" in
// `dirFd` (BASE cut at a character boundary so that the whole fits in
// NAME_MAX) and registers it, the signals blocked from its making to its
// registration, so that no way out finds it unregistered. A name that
// exists (EEXIST) is tried again with other characters. Returns what
// `make` returned; -1 with errno set when nothing was made.
int MakePendingEntry(int dirFd, const char* base, PendingMaker make, const void* with);

// The same for a link to the open file `fileFd` (`make` links it), without
// blocking a signal: the name is registered just before the link, as an
// entry that is ours only while it names fileFd's file, and as ours once
// the link is made. A way out in between compares the two inodes first, so
// it removes the name exactly when the link made it, never a file that had
// the name before.
int MakePendingLink(int dirFd, const char* base, int fileFd, PendingMaker make, const void* with);

// The name of the registered entry, in the directory it was made in.
const char* PendingName();
// The entry has its real name now: nothing to remove.
void ForgetPendingEntry();
// Removes the registered entry, if there is one.
void RemovePendingEntry();

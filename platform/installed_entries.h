#pragma once
// Entries below a directory, reached as the installer's writer reaches them:
// every step of a path entered from that directory, never through a
// symbolic link (openat, O_NOFOLLOW), so that a link in the tree cannot lead
// a look, a read or a removal out of it. What --plan and the space check
// look at, and what --verify, --uninstall and the tool's verify-install and
// uninstall check and remove. Paths are in the OS's encoding, relative to
// the directory, '/' between their steps.

#include <cstddef>
#include <cstdint>

#include "platform/target_dirs.h"

struct PlatformTree {
  int fd = -1;
};

// The directory `osDir` ("" for the current one), its path followed as it
// is given. False, errno set, when it cannot be opened.
bool PlatformOpenTree(const char* osDir, PlatformTree& tree);
void PlatformCloseTree(PlatformTree& tree);

enum class EntryKind : uint8_t { None, File, Directory, Link, Other };

struct EntryLook {
  EntryKind kind = EntryKind::None;
  uint64_t size = 0;       // a file's bytes
  uint64_t allocated = 0;  // what it takes on its disk
  uint64_t linkCount = 0;  // names of the same file
  uint16_t mode = 0;       // permission bits (0777)
  uint64_t device = 0;     // its file system
  // Nothing there because a directory on the way is missing.
  bool stepMissing = false;
  // The way there is refused: a step is a symbolic link or no directory
  // (ENOTDIR), or cannot be entered (EACCES ...); kind is None then.
  int refused = 0;
};

// What stands at `osPath`. With `followSteps` the steps on the way follow
// links, as the plain format's installer follows them.
void PlatformLookAt(PlatformTree& tree, const char* osPath, bool followSteps, EntryLook& look);

// A regular file's content, opened never through a link: read in pieces
// into `buffer`, each handed to `each`. False, errno set, when it cannot be
// opened or read or is no regular file.
bool PlatformReadEntry(PlatformTree& tree, const char* osPath, uint8_t* buffer, size_t size,
                       void (*each)(const uint8_t* data, size_t count, void* context),
                       void* context);

// A symbolic link's target (not NUL-terminated), at most `cap` bytes. False,
// errno set, when it is no link or cannot be read.
bool PlatformReadLinkAt(PlatformTree& tree, const char* osPath, char* out, size_t cap,
                        size_t& length);

// Removes a file or link (`directory` false) or an empty directory. False,
// errno set (ENOTEMPTY for a directory that is not empty).
bool PlatformRemoveEntry(PlatformTree& tree, const char* osPath, bool directory);

// What stands where the request would put its entry, looked at as the
// writer would walk there (with `makeDirectories` never through a link, a
// missing step one it would make; without, the plain format's way), with
// nothing made or held. `refused` also gets the errno of a name that cannot
// name a file (ENAMETOOLONG, EINVAL, EISDIR ...).
void PlatformLookAtTarget(const TargetRequest& request, EntryLook& look);

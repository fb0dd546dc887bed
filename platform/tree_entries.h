#pragma once
// A tree's directories and symbolic links, put in place the way files are
// (platform/target_file.h): the same requests, the same held directories.

#include <cstdint>

#include "platform/target_file.h"

// A directory of a tree, its parents as for a file: made with `mode` and
// u+rwx (so that it can be filled) less the umask, `created` then true; an
// existing directory is left as it is; anything else under the name is a
// failure (errno set).
bool PlatformMakeDirectory(const TargetRequest& request, uint16_t mode, bool& created);
// A directory that PlatformMakeDirectory made gets its own bits (less the
// umask, never set-ID or sticky) and its stamp, once it is filled.
void PlatformFinishDirectory(const TargetRequest& request, uint16_t mode, uint16_t dosTime,
                             uint16_t dosDate);

// A symbolic link holding `target` (CP437) as it stands, with its own
// stamp: made under a temporary name and renamed over what has the name, a
// link or a file, in one step; never followed. A directory of that name is
// a failure (errno set).
bool PlatformMakeLink(const TargetRequest& request, const uint8_t* target, int targetLength,
                      uint16_t dosTime, uint16_t dosDate);
// Whether the last link PlatformMakeLink made replaced a link or file.
bool PlatformLastLinkReplaced();

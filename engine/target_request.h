#pragma once
// Where an entry of the run goes: a file record's file, a directory or a
// link of the manifest; and the path its stop and report line name.

#include <cstdint>

#include "platform/target_file.h"
#include "text/short_str.h"

// Below the target directory, or below the directory of --extract in its
// second walk.
TargetRequest FileRequest(const uint8_t* name, int length);
// The path that stops and report lines name for `r`: its directory and
// name, cut at 255. False when cut: such a path is never used as if it
// were the real one.
bool RequestPath(const TargetRequest& r, ShortStr<255>& path);

#pragma once
// File records: the name shown in the field, the data decoded into the file
// under targetDir with the stored stamp.

#include <cstdint>

#include "engine/short_str.h"
#include "platform/target_file.h"

// The file record whose header is in `installer`, its head read.
void ExtractFile();

// Where an entry of the tree goes: below the target directory, or below
// the directory of --extract in its second walk.
TargetRequest FileRequest(const uint8_t* name, int length);
// The path that stops and report lines name for `r`: its directory and
// name, cut at 255. False when cut: such a path is never used as if it
// were the real one.
bool RequestPath(const TargetRequest& r, ShortStr<255>& path);

#pragma once
// The user's home directory, for a path typed as "~/...".

#include <cstdint>

// $HOME in CP437 without its trailing '/' (empty for "/"), at most `cap`
// characters. False when it is unset, not absolute, has no CP437 form or
// does not fit: a cut path would name another directory.
bool PlatformHomeDir(uint8_t* out, int cap, int& length);

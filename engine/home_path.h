#pragma once
// A typed directory that starts with "~" or "~/" stands for the home
// directory, as in a shell ("~user" is a name of its own): the path editor's
// answer and --target's alike.

#include <cstdint>

enum class HomeExpansion {
  None,      // no "~" to expand: the path stays as it is
  Expanded,  // the path now starts at the home directory
  NoHome,    // $HOME is unset, not absolute or has no code page 437 form
  TooLong,   // the expanded path would pass `cap` characters
};

// Expands a leading "~" of `path` (CP437, `length` characters) in place:
// `path` holds room for `cap` characters. Where it cannot be expanded the
// path stays as it is: a cut path, or a literal "~", would name another
// directory.
HomeExpansion ExpandHomePath(uint8_t* path, int& length, int cap);

#pragma once
// `zendrak build --depfile FILE`: what the installer was made from, in the
// Makefile form that CMake's add_custom_command(DEPFILE), Ninja and make
// read ("OUTPUT: DEP DEP ..."), so that a build system makes it again when
// one of them changes.

#include <string>
#include <vector>

// The depfile's text: `output` and then every path of `dependencies` (each
// once, in their order), escaped as GCC escapes them and those readers
// take them: a blank as "\ " with the backslashes before it doubled, '#'
// as "\#", '$' as "$$". False with `error` ("\"PATH\" ...: why") for a path
// that no reader would take back as it is: one with a line end or a tab,
// or ending in a backslash or a colon.
bool FormatDepfile(const std::string& output, const std::vector<std::string>& dependencies,
                   std::string& text, std::string& error);

// `path` from the root: relative paths start at the current directory.
std::string AbsolutePath(const std::string& path);

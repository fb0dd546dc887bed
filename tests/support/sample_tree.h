#pragma once
// The source tree of the tree tests, and a comparison of an installed tree
// with its source as `diff -r` and `stat` would make it.

#include <string>
#include <vector>

// Nested and empty directories, modes 0600/0644/0700/0750/0755, a script
// without "#!" at 0755, relative and absolute links, a blank and a
// non-ASCII name, a hidden file; known stamps.
void MakeSampleTree(const std::string& root);

// What differs between `source` and `installed`: the entries of each, their
// kind, contents, link targets, permission bits (the source's less
// `umaskBits`) and modification times (to the two seconds a DOS stamp
// holds). Empty when they agree.
std::vector<std::string> TreeDifferences(const std::string& source, const std::string& installed,
                                         unsigned umaskBits = 022);

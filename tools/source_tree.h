#pragma once
// What `tree` packs: every entry below a source directory, read without
// following symbolic links, in byte order of the paths.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

enum class TreeEntryType { File, Directory, Link, Special };

struct TreeEntry {
  std::string path;  // relative to the root, as the OS names it (UTF-8)
  TreeEntryType type = TreeEntryType::File;
  const char* what = "";  // Special: "a FIFO", "a socket", "a character device" ...
  uint32_t mode = 0;      // permission bits
  time_t mtime = 0;
  uint64_t size = 0;
  std::string target;  // Link
};

// The root's own permission bits and time, then every entry below it.
// False with `error` when something cannot be read, naming it as `label`
// (the root as the script names it) and the path below.
bool WalkSourceTree(const std::string& root, const std::string& label, TreeEntry& rootInfo,
                    std::vector<TreeEntry>& entries, std::string& error);

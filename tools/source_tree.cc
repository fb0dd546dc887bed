/*
 * Lists a directory tree by descriptor rather than by full path. WalkSourceTree opens the root and
 * hands the descriptor to Walker::Walk, which records the entries of one directory through
 * Describe and then calls itself for each subdirectory; the finished list is sorted once at the
 * end. The first failure stops the whole walk: Walker::Fail writes the message, each level closes
 * its own stream, and false travels up with entries left partly filled.
 */
#include "tools/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char* SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "neither a file, a directory nor a symbolic link";
}

void Describe(const struct stat& st, TreeEntry& e) {
  // Drops the set-user-ID, set-group-ID and sticky bits: 04755 is kept as 0755.
  e.mode = st.st_mode & 0777;
  e.mtime = st.st_mtime;
  e.size = static_cast<uint64_t>(st.st_size);
  if (S_ISREG(st.st_mode))
    e.type = TreeEntryType::File;
  else if (S_ISDIR(st.st_mode))
    e.type = TreeEntryType::Directory;
  else if (S_ISLNK(st.st_mode))
    e.type = TreeEntryType::Link;
  else
    e.type = TreeEntryType::Special, e.what = SpecialKind(st.st_mode);
}

std::string Join(const std::string& dir, const char* name) {
  return dir.empty() ? name : dir + "/" + name;
}

struct Walker {
  const std::string& label;
  std::vector<TreeEntry>& entries;
  std::string& error;

  // Reads errno, so it must run before close or closedir, which may change it. With label src and
  // rel a/b the message names "src/a/b".
  bool Fail(const char* what, const std::string& rel) {
    error = std::string("cannot read ") + what + "\"" + label + (rel.empty() ? "" : "/" + rel) +
            "\": " + std::strerror(errno);
    return false;
  }

  // Walks the directory open as `fd` (taken over), known as `rel`.
  bool Walk(int fd, const std::string& rel);
};

bool Walker::Walk(int fd, const std::string& rel) {
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    Fail("", rel);
    close(fd);
    return false;
  }
  std::vector<std::string> subdirs;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    dirent* d = readdir(dir);
    if (!d) {
      if (errno != 0) {
        Fail("", rel);
        closedir(dir);
        return false;
      }
      break;
    }
    if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
    TreeEntry e;
    e.path = Join(rel, d->d_name);
    struct stat st;
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail("", e.path);
      closedir(dir);
      return false;
    }
    Describe(st, e);
    if (e.type == TreeEntryType::Link) {
      // One byte more than the reported length, so a full buffer reveals a target that may be cut.
      // For length 5 the buffer is 6: a result of 5 is accepted, a result of 6 doubles it to 12.
      std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      for (;;) {
        ssize_t n = readlinkat(dirfd(dir), d->d_name, target.data(), target.size());
        if (n < 0) {
          Fail("the link ", e.path);
          closedir(dir);
          return false;
        }
        if (static_cast<size_t>(n) < target.size()) {
          e.target.assign(target.data(), static_cast<size_t>(n));
          break;
        }
        target.resize(target.size() * 2);  // it grew since the stat
      }
    }
    if (e.type == TreeEntryType::Directory) subdirs.push_back(d->d_name);
    entries.push_back(std::move(e));
  }
  for (const std::string& name : subdirs) {
    // O_NOFOLLOW makes the open fail if the directory was replaced by a link after fstatat.
    int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string path = Join(rel, name.c_str());
    if (sub < 0) {
      Fail("", path);
      closedir(dir);
      return false;
    }
    if (!Walk(sub, path)) {
      closedir(dir);
      return false;
    }
  }
  closedir(dir);
  return true;
}

}  // namespace

bool WalkSourceTree(const std::string& root, const std::string& label, TreeEntry& rootInfo,
                    std::vector<TreeEntry>& entries, std::string& error) {
  entries.clear();
  Walker walker{label, entries, error};
  // The root itself may be reached through a link: it is what the script names.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    walker.Fail("", "");
    if (errno == ENOTDIR) error = "cannot read \"" + label + "\": is not a directory";
    if (fd >= 0) close(fd);
    return false;
  }
  Describe(st, rootInfo);
  if (!walker.Walk(fd, "")) return false;
  // Byte order: a directory comes before everything in it.
  std::sort(entries.begin(), entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  // Contents need not follow their directory directly: a-b sorts between a and a/c, since - is
  // below / in byte order.
  return true;
}

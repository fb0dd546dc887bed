/*
 * Builds a source tree with known modes and stamps, and lists how an installed copy departs from
 * it. MakeSampleTree works in a fixed order: entries first, then modes, then stamps, because
 * creating an entry changes its directory's modification time. TreeDifferences walks the source's
 * entries and looks up each one under both roots, with lstat so that links are compared as links.
 */
#include "tests/support/sample_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/tool_runner.h"

namespace {

// With `link` set the stamp goes on the link itself. Without it utimensat follows the link, and
// /lib/host would lead to /etc/hostname, outside the tree.
void SetMtime(const std::string& path, time_t when, bool link = false) {
  struct timespec ts[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

// Paths relative to `root`, with their leading slash, such as "/bin/tool". They are sorted because
// the order of a directory walk is unspecified. An error ends the walk, so a missing root gives an
// empty list.
std::vector<std::string> Entries(const std::string& root) {
  std::vector<std::string> out;
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(root, e); !e && it != decltype(it)();
       it.increment(e))
    out.push_back(it->path().string().substr(root.size()));
  std::sort(out.begin(), out.end());
  return out;
}

// readlink writes no terminating zero, so its return value is the length.
std::string Target(const std::string& path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

void MakeSampleTree(const std::string& root) {
  for (const char* d : {"/bin", "/lib/empty", "/share/doc", "/private"})
    std::filesystem::create_directories(root + d);
  WriteText(root + "/bin/tool", "echo tool\n");  // no "#!"
  WriteText(root + "/lib/libx.so.1", "ELF-ish");
  WriteText(root + "/share/doc/read me.txt", "Read me.\n");
  WriteText(root + "/share/doc/caf\xC3\xA9.txt", "caf\xC3\xA9\n");
  WriteText(root + "/private/key", "secret");
  WriteText(root + "/.hidden", "h");
  ASSERT_EQ(symlink("libx.so.1", (root + "/lib/libx.so").c_str()), 0);
  ASSERT_EQ(symlink("/etc/hostname", (root + "/lib/host").c_str()), 0);
  // Whatever the umask of the test run.
  for (const char* p : {"", "/bin", "/lib", "/share", "/share/doc"})
    chmod((root + p).c_str(), 0755);
  for (const char* p : {"/.hidden", "/share/doc/caf\xC3\xA9.txt"}) chmod((root + p).c_str(), 0644);
  chmod((root + "/bin/tool").c_str(), 0755);
  chmod((root + "/private/key").c_str(), 0600);
  chmod((root + "/private").c_str(), 0700);
  chmod((root + "/lib/empty").c_str(), 0750);
  chmod((root + "/lib/libx.so.1").c_str(), 0644);
  chmod((root + "/share/doc/read me.txt").c_str(), 0644);
  time_t t = LocalTime(2001, 2, 3, 4, 5, 6);
  for (const char* p :
       {"/bin/tool", "/lib/libx.so.1", "/share/doc/read me.txt", "/private/key", "/.hidden",
        "/lib/empty", "/private", "/bin", "/lib", "/share/doc", "/share", ""})
    SetMtime(root + p, t);
  SetMtime(root + "/share/doc/caf\xC3\xA9.txt", LocalTime(2002, 2, 3, 4, 5, 6));
  SetMtime(root + "/lib/libx.so", LocalTime(2003, 2, 3, 4, 5, 6), true);
  // An odd second, which the two-second comparison rounds down: 4:05:07 is expected as 4:05:06.
  SetMtime(root + "/lib/host", LocalTime(2004, 2, 3, 4, 5, 7), true);
}

std::vector<std::string> TreeDifferences(const std::string& source, const std::string& installed,
                                         unsigned umaskBits) {
  std::vector<std::string> out;
  std::vector<std::string> a = Entries(source), b = Entries(installed);
  // This is the one check that notices an entry found only in `installed`, as the loop below
  // follows the source's list. The roots themselves are in neither list, so their modes and stamps
  // are not compared.
  if (a != b)
    out.push_back("the entries differ: " + std::to_string(a.size()) + " / " +
                  std::to_string(b.size()));
  for (const std::string& e : a) {
    struct stat s, i;
    if (lstat((source + e).c_str(), &s) != 0 || lstat((installed + e).c_str(), &i) != 0) {
      out.push_back(e + ": missing");
      continue;
    }
    if ((s.st_mode & S_IFMT) != (i.st_mode & S_IFMT)) out.push_back(e + ": another kind of entry");
    // Links have no mode check, as their permission bits carry no meaning on Linux. For the rest,
    // a source mode of 0755 with umask bits 077 expects 0700. The installed side is masked with
    // 07777, so a stray set-user-ID or sticky bit shows up as a difference.
    if (S_ISLNK(s.st_mode)) {
      if (Target(source + e) != Target(installed + e))
        out.push_back(e + ": link target " + Target(installed + e));
    } else if ((i.st_mode & 07777) != (s.st_mode & 0777 & ~umaskBits)) {
      char m[32];
      std::snprintf(m, sizeof m, "%04o, not %04o", i.st_mode & 07777,
                    s.st_mode & 0777 & ~umaskBits);
      out.push_back(e + ": mode " + m);
    }
    if (S_ISREG(s.st_mode) && ReadBytes(source + e) != ReadBytes(installed + e))
      out.push_back(e + ": contents");
    // Integer division drops the odd second: 101 / 2 * 2 is 100.
    if (i.st_mtime != s.st_mtime / 2 * 2)
      out.push_back(e + ": stamp " + std::to_string(i.st_mtime) + ", not " +
                    std::to_string(s.st_mtime / 2 * 2));
  }
  return out;
}

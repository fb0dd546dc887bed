// The roots of the search from the kernel's mount table (or as given), and
// the directories that hold an automount point, from the same table.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/roots-posix.h"
#include "platform/roots.h"
#include "platform/roots_testing.h"
#include "text/cp437.h"
#include "text/format_text.h"

bool IdentifyAt(int at, const char* name, int flags, FileIdentity& id) {
  struct statx sx;
  int r;
  do {
    r = statx(at, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    id.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    id.mountId = id.hasMountId ? sx.stx_mnt_id : 0;
    id.inode = sx.stx_ino;
    id.isDir = S_ISDIR(sx.stx_mode);
    return true;
  }
  if (errno != ENOSYS) return false;
  struct stat st;
  if (fstatat(at, name, &st, flags & (AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH | AT_NO_AUTOMOUNT)) != 0)
    return false;
  id.device = (static_cast<uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev);
  id.hasMountId = false;
  id.mountId = 0;
  id.inode = st.st_ino;
  id.isDir = S_ISDIR(st.st_mode);
  return true;
}

namespace {

// ---------------------------------------------------------------- roots

// The UTF-8 form of a root of at most 66 CP437 characters and its '/'.
constexpr int RootOsRoom = 3 * DirPathRoom + 1;

struct Root {
  char os[RootOsRoom];  // ends in '/'
  uint8_t cp[DirPathRoom];
  int cpLength;
};

Root roots[MaxRoots];
int rootCount = 0;
bool rootsReady = false;  // the table is filled (read or given)

// Kernel file systems that hold no user's files.
const char* const PseudoFileSystems[] = {
    "proc",       "sysfs",    "devtmpfs",   "devpts",      "cgroup", "cgroup2",
    "securityfs", "debugfs",  "tracefs",    "pstore",      "bpf",    "mqueue",
    "hugetlbfs",  "configfs", "fusectl",    "binfmt_misc", "autofs", "efivarfs",
    "nsfs",       "squashfs", "rpc_pipefs", "selinuxfs",
};

const char* const PseudoTrees[] = {"/proc", "/sys", "/dev", "/run"};

bool IsPseudoFileSystem(const char* type) {
  for (const char* p : PseudoFileSystems)
    if (std::strcmp(p, type) == 0) return true;
  return false;
}

bool UnderPseudoTree(const char* path) {
  for (const char* t : PseudoTrees) {
    size_t n = std::strlen(t);
    if (std::strncmp(path, t, n) == 0 && (path[n] == '\0' || path[n] == '/')) return true;
  }
  return false;
}

// Fills `root` from an absolute OS path (without a trailing '/' unless it
// is "/"). False when its form with the '/' does not fit or has no CP437 form.
bool MakeRoot(Root& root, const char* path, size_t n) {
  while (n > 1 && path[n - 1] == '/') --n;
  bool isSlash = n == 1 && path[0] == '/';
  if (n == 0 || n + 2 > sizeof root.os) return false;
  std::memcpy(root.os, path, n);
  if (!isSlash) root.os[n++] = '/';
  root.os[n] = '\0';
  if (std::memchr(root.os, '\0', n) != nullptr) return false;
  return OsNameToCp437(root.os, n, root.cp, DirPathRoom, root.cpLength);
}

// Sorted by path, without duplicates; a full table keeps the first paths.
void InsertSorted(const Root& root) {
  int at = 0;
  while (at < rootCount) {
    int c = std::strcmp(roots[at].os, root.os);
    if (c == 0) return;
    if (c > 0) break;
    ++at;
  }
  if (at >= MaxRoots) return;
  int last = rootCount < MaxRoots ? rootCount : MaxRoots - 1;
  for (int i = last; i > at; --i) roots[i] = roots[i - 1];
  roots[at] = root;
  if (rootCount < MaxRoots) ++rootCount;
}

// Mount points escape blanks, tabs, newlines and backslashes as \ooo.
size_t DecodeMountPath(char* text, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\\' && i + 3 < n && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      text[out++] = static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0'));
      i += 3;
    } else {
      text[out++] = text[i];
    }
  }
  return out;
}

// The mount table, read field by field so that a line of any length (long
// overlay options) costs no more room than the two fields it needs.
constexpr size_t FieldRoom = PATH_MAX * 4 + 1;

struct MountLine {
  int field = 0;
  bool afterDash = false;
  bool overflow = false;  // the current field did not fit
  size_t length = 0;      // of the current field
  char text[FieldRoom];
  char mountPoint[FieldRoom];
  size_t mountPointLength = 0;
  bool mountPointSet = false;
  char type[64];
  bool typeSet = false;
  bool mountsFormat = false;  // /proc/mounts: "source mountpoint type ..."
};

MountLine line;

// A type holding a NUL names no file system, as a path holding one names
// no place: the line counts for nothing.
void TakeType() {
  if (line.overflow || line.length >= sizeof line.type ||
      std::memchr(line.text, '\0', line.length) != nullptr)
    return;
  std::memcpy(line.type, line.text, line.length);
  line.type[line.length] = '\0';
  line.typeSet = true;
}

void EndField() {
  bool fits = !line.overflow;
  if (line.mountsFormat) {
    if (line.field == 1 && fits) {
      std::memcpy(line.mountPoint, line.text, line.length);
      line.mountPointLength = line.length;
      line.mountPointSet = true;
    } else if (line.field == 2) {
      TakeType();
    }
  } else if (!line.afterDash && line.field == 4 &&
             fits) {  // the fields behind the dash count from 0
    std::memcpy(line.mountPoint, line.text, line.length);
    line.mountPointLength = line.length;
    line.mountPointSet = true;
  } else if (line.field >= 6 && !line.afterDash && line.length == 1 && line.text[0] == '-') {
    line.afterDash = true;
    line.field = -1;  // the type is the field after the dash
  } else if (line.afterDash && line.field == 0) {
    TakeType();
  }
  ++line.field;
  line.length = 0;
  line.overflow = false;
}

// What a table is read for: each mount's absolute path (decoded, without
// NULs) and its file system type.
using MountHandler = void (*)(const char* mountPoint, size_t length, const char* type);

void AddRoot(const char* mountPoint, size_t n, const char* type) {
  Root root;
  if (!IsPseudoFileSystem(type) && !UnderPseudoTree(mountPoint) && MakeRoot(root, mountPoint, n))
    InsertSorted(root);
}

// Ready for the next line of the same table.
void StartLine() {
  line.field = 0;
  line.afterDash = false;
  line.overflow = false;
  line.length = 0;
  line.mountPointSet = line.typeSet = false;
}

void EndLine(MountHandler handler) {
  if (line.length > 0 || line.field > 0 || line.afterDash) EndField();  // a last field, if empty
  if (line.mountPointSet && line.typeSet) {
    size_t n = DecodeMountPath(line.mountPoint, line.mountPointLength);
    line.mountPoint[n] = '\0';
    if (line.mountPoint[0] == '/' && std::strlen(line.mountPoint) == n)
      handler(line.mountPoint, n, line.type);
  }
  StartLine();
}

bool ReadMountTable(const char* path, bool mountsFormat, MountHandler handler) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  StartLine();
  line.mountsFormat = mountsFormat;
  static char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = chunk[i];
      if (c == '\n') {
        EndLine(handler);
      } else if (c == ' ') {
        EndField();
      } else if (line.length + 1 < FieldRoom) {
        line.text[line.length++] = c;
      } else {
        line.overflow = true;
      }
    }
  }
  EndLine(handler);
  close(fd);
  return true;
}

constexpr const char* MachineMountInfo = "/proc/self/mountinfo";
constexpr const char* MachineMounts = "/proc/mounts";

// The process's own root is always a root, also where it is no mount point
// (a chroot's root seldom is, and the table shows only what lies below
// it), or no table can be read: once, first in order.
void AddOwnRoot() {
  Root root;
  if (MakeRoot(root, "/", 1)) InsertSorted(root);
}

void ReadMachineRoots() {
  rootsReady = true;
  rootCount = 0;
  if (!ReadMountTable(MachineMountInfo, false, AddRoot))
    ReadMountTable(MachineMounts, true, AddRoot);
  AddOwnRoot();
}

void EnsureRoots() {
  if (!rootsReady) ReadMachineRoots();
}
// ----------------------------------------------------------- automounts

// The directories that hold an automount point, by identity. Opening the
// point would trigger the mount (and wait for it), so the walk looks at
// such a directory's entries before it opens them. Read once per run, as
// the roots are; a table that cannot be read, or holds more than fit
// here, makes every directory count.
constexpr int MaxAutomountParents = 16;

struct DirKey {
  uint64_t device;
  uint64_t inode;
};

DirKey automountParents[MaxAutomountParents];
int automountParentCount = 0;
bool automountsUnknown = false;
bool automountsReady = false;

void AddAutomount(const char* mountPoint, size_t n, const char* type) {
  while (n > 1 && mountPoint[n - 1] == '/') --n;  // "/mnt/auto/" lies in "/mnt" too
  if (std::strcmp(type, "autofs") != 0 || n < 2) return;
  static char parent[FieldRoom];
  size_t cut = n - 1;
  while (cut > 0 && mountPoint[cut] != '/') --cut;
  size_t parentLength = cut == 0 ? 1 : cut;  // "/x" lies in "/"
  std::memcpy(parent, mountPoint, parentLength);
  parent[parentLength] = '\0';
  FileIdentity id;
  if (!IdentifyAt(AT_FDCWD, parent, AT_NO_AUTOMOUNT, id)) return;  // nowhere the walk goes
  for (int i = 0; i < automountParentCount; ++i)
    if (automountParents[i].device == id.device && automountParents[i].inode == id.inode) return;
  if (automountParentCount == MaxAutomountParents) {
    automountsUnknown = true;
    return;
  }
  automountParents[automountParentCount++] = {id.device, id.inode};
}

void ClearAutomounts() {
  automountsReady = true;
  automountParentCount = 0;
  automountsUnknown = false;
}

void ReadMachineAutomounts() {
  ClearAutomounts();
  if (!ReadMountTable(MachineMountInfo, false, AddAutomount) &&
      !ReadMountTable(MachineMounts, true, AddAutomount))
    automountsUnknown = true;
}

}  // namespace

bool ForEachMountPoint(void (*each)(const char* mountPoint, size_t length, const char* type)) {
  return ReadMountTable(MachineMountInfo, false, each) || ReadMountTable(MachineMounts, true, each);
}

bool MayHoldAutomount(const FileIdentity& dir) {
  if (!automountsReady) ReadMachineAutomounts();
  if (automountsUnknown) return true;
  for (int i = 0; i < automountParentCount; ++i)
    if (automountParents[i].device == dir.device && automountParents[i].inode == dir.inode)
      return true;
  return false;
}

const char* RootOsPath(int index) {
  EnsureRoots();
  return index >= 0 && index < rootCount ? roots[index].os : nullptr;
}

void PlatformOverrideRoots(const char* const* given, int count) {
  rootCount = 0;
  if (given == nullptr || count <= 0) {
    rootsReady = false;
    return;
  }
  rootsReady = true;
  static char cwd[PATH_MAX];
  static char path[PATH_MAX * 2];
  for (int i = 0; i < count; ++i) {
    const char* r = given[i];
    if (r[0] != '/') {
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
      bool dot = std::strcmp(r, ".") == 0;
      FormatText(path, sizeof path, "%s%s%s", cwd, dot ? "" : "/", dot ? "" : r);
      r = path;
    }
    Root root;
    bool known = false;
    if (rootCount >= MaxRoots || !MakeRoot(root, r, std::strlen(r))) {
      std::fprintf(stderr, "zendrak: root %s left out (%s)\n", given[i],
                   rootCount >= MaxRoots
                       ? "too many roots"
                       : "its path does not fit in 66 characters of the PC character set");
      continue;
    }
    for (int k = 0; k < rootCount; ++k)
      if (std::strcmp(roots[k].os, root.os) == 0) known = true;
    if (!known) roots[rootCount++] = root;
  }
}

bool PlatformLoadRootsFrom(const char* mountTable) {
  rootsReady = true;
  rootCount = 0;
  // Either format: mountinfo lines carry a lone "-" between their fields.
  if (!ReadMountTable(mountTable, false, AddRoot)) return false;
  if (rootCount == 0) ReadMountTable(mountTable, true, AddRoot);
  AddOwnRoot();
  return true;
}

bool PlatformLoadAutomountsFrom(const char* mountTable) {
  ClearAutomounts();
  if (!ReadMountTable(mountTable, false, AddAutomount)) {
    automountsUnknown = true;
    return false;
  }
  if (automountParentCount == 0) ReadMountTable(mountTable, true, AddAutomount);
  return true;
}

int PlatformRootCount() {
  EnsureRoots();
  return rootCount;
}

const uint8_t* PlatformRootPath(int index, int& length) {
  EnsureRoots();
  if (index < 0 || index >= rootCount) {
    length = 0;
    return nullptr;
  }
  length = roots[index].cpLength;
  return roots[index].cp;
}

bool PlatformRootExists(int index) {
  const char* path = RootOsPath(index);
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

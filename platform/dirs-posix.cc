// Roots from the kernel's mount table, directory enumeration with getdents64
// in each level's own buffer, and the wildcard match of the probes.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dirs.h"

namespace {

// ------------------------------------------------------------- identity

// Where a directory or a name lies: its file system (the device), its mount
// (the mount id tells bind mounts of the same file system apart; kernels
// before 5.8 lack it) and its inode.
struct Identity {
  uint64_t device = 0;
  uint64_t mountId = 0;
  uint64_t inode = 0;
  bool hasMountId = false;
  bool isDir = false;
};

bool IdentifyAt(int at, const char* name, int flags, Identity& id) {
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
    "proc",    "sysfs",     "devtmpfs", "devpts",   "cgroup",      "cgroup2",   "securityfs",
    "debugfs", "tracefs",   "pstore",   "bpf",      "mqueue",      "hugetlbfs", "configfs",
    "fusectl", "binfmt_misc", "autofs", "efivarfs", "nsfs",        "squashfs",  "rpc_pipefs",
    "selinuxfs",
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
    if (text[i] == '\\' && i + 3 < n && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
        text[i + 3] >= '0' && text[i + 3] <= '7') {
      text[out++] = static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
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

void EndField() {
  bool fits = !line.overflow;
  if (line.mountsFormat) {
    if (line.field == 1 && fits) {
      std::memcpy(line.mountPoint, line.text, line.length);
      line.mountPointLength = line.length;
      line.mountPointSet = true;
    } else if (line.field == 2 && fits && line.length < sizeof line.type) {
      std::memcpy(line.type, line.text, line.length);
      line.type[line.length] = '\0';
      line.typeSet = true;
    }
  } else if (line.field == 4 && fits) {
    std::memcpy(line.mountPoint, line.text, line.length);
    line.mountPointLength = line.length;
    line.mountPointSet = true;
  } else if (line.field >= 6 && !line.afterDash && line.length == 1 && line.text[0] == '-') {
    line.afterDash = true;
    line.field = -1;  // the type is the field after the dash
  } else if (line.afterDash && line.field == 0 && fits && line.length < sizeof line.type) {
    std::memcpy(line.type, line.text, line.length);
    line.type[line.length] = '\0';
    line.typeSet = true;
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

void EndLine(MountHandler handler) {
  if (line.length > 0 || line.field > 0) EndField();
  if (line.mountPointSet && line.typeSet) {
    size_t n = DecodeMountPath(line.mountPoint, line.mountPointLength);
    line.mountPoint[n] = '\0';
    if (line.mountPoint[0] == '/' && std::strlen(line.mountPoint) == n) handler(line.mountPoint, n, line.type);
  }
  bool format = line.mountsFormat;
  line.field = 0;
  line.afterDash = false;
  line.overflow = false;
  line.length = 0;
  line.mountPointSet = line.typeSet = false;
  line.mountsFormat = format;
}

bool ReadMountTable(const char* path, bool mountsFormat, MountHandler handler) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  line.field = 0;
  line.length = 0;
  line.afterDash = line.overflow = line.mountPointSet = line.typeSet = false;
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

void ReadMachineRoots() {
  rootsReady = true;
  rootCount = 0;
  if (ReadMountTable(MachineMountInfo, false, AddRoot)) return;
  if (ReadMountTable(MachineMounts, true, AddRoot)) return;
  // Without a mount table the root file system is the one root there is.
  Root root;
  if (MakeRoot(root, "/", 1)) InsertSorted(root);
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
  if (std::strcmp(type, "autofs") != 0 || n < 2) return;
  static char parent[FieldRoom];
  size_t cut = n - 1;
  while (cut > 0 && mountPoint[cut] != '/') --cut;
  size_t parentLength = cut == 0 ? 1 : cut;  // "/x" lies in "/"
  std::memcpy(parent, mountPoint, parentLength);
  parent[parentLength] = '\0';
  Identity id;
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
  if (!ReadMountTable(MachineMountInfo, false, AddAutomount) && !ReadMountTable(MachineMounts, true, AddAutomount))
    automountsUnknown = true;
}

// True when an automount point may lie in the directory.
bool MayHoldAutomount(const Identity& dir) {
  if (!automountsReady) ReadMachineAutomounts();
  if (automountsUnknown) return true;
  for (int i = 0; i < automountParentCount; ++i)
    if (automountParents[i].device == dir.device && automountParents[i].inode == dir.inode) return true;
  return false;
}

// ---------------------------------------------------------- enumeration

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

constexpr int NameOffset = static_cast<int>(offsetof(LinuxDirent64, d_name));
// The longest entry the kernel writes: a name of 255 bytes, its NUL, aligned.
constexpr int MaxRecordSize = (NameOffset + 256 + 7) / 8 * 8;

int OpenDirAt(int at, const char* name, int extraFlags) {
  int fd;
  do {
    fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int ReadEntries(int fd, uint8_t* buffer, int size) {
  long got;
  do {
    got = syscall(SYS_getdents64, fd, buffer, static_cast<unsigned long>(size));
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<int>(got);
}

// The offset that the file system gives the last entry of a directory:
// ext4 (hashed directories) and tmpfs mark the end so; 0 where offsets
// tell nothing of it.
int64_t EndOffsetOf(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return 0;
  if (fs.f_type == EXT4_SUPER_MAGIC) return INT64_MAX;
  if (fs.f_type == TMPFS_MAGIC) return INT32_MAX;
  return 0;
}

// True when the chunk that `last` ends is the directory's last: the entry
// carries the end mark and the kernel stopped short of a full buffer. The
// read that would only say so is saved.
bool EndsDirectory(const PlatformDirScan& scan, const LinuxDirent64* last) {
  return scan.endOffset != 0 && last->d_off == scan.endOffset && scan.end <= DirBufferSize - MaxRecordSize;
}

void DropEntry(PlatformDirScan& scan) {
  if (scan.entryFd >= 0) close(scan.entryFd);
  scan.entryFd = -1;
}

void ResetScan(PlatformDirScan& scan) {
  scan.pos = scan.end = 0;
  scan.filled = false;
  scan.atEnd = false;
  scan.kind = DirEntryKind::Other;
  scan.osName = nullptr;
  scan.nameLength = 0;
}

// The next raw entry of the scan's buffer, refilled as needed; "." and
// ".." are skipped. Null at the end.
const LinuxDirent64* NextRaw(PlatformDirScan& scan) {
  for (;;) {
    if (scan.fd < 0) return nullptr;
    if (!scan.filled || scan.pos >= scan.end) {
      if (scan.atEnd) return nullptr;
      int got = ReadEntries(scan.fd, scan.buffer, DirBufferSize);
      if (got <= 0) {
        scan.atEnd = true;
        return nullptr;
      }
      scan.filled = true;
      scan.pos = 0;
      scan.end = got;
    }
    auto* e = reinterpret_cast<const LinuxDirent64*>(scan.buffer + scan.pos);
    if (e->d_reclen < NameOffset + 1 || scan.pos + e->d_reclen > scan.end) {
      // Not what the kernel writes; stop rather than read beyond the buffer.
      scan.atEnd = true;
      scan.pos = scan.end;
      return nullptr;
    }
    scan.pos += e->d_reclen;
    if (scan.pos == scan.end && EndsDirectory(scan, e)) scan.atEnd = true;
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    return e;
  }
}

bool OnWalksMount(const PlatformDirScan& scan, const Identity& id) {
  return id.isDir && id.device == scan.device && (!id.hasMountId || !scan.hasMountId || id.mountId == scan.mountId);
}

bool NamedOnWalksMount(const PlatformDirScan& scan, const char* name) {
  Identity id;
  return IdentifyAt(scan.fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, id) && OnWalksMount(scan, id);
}

// True when the entry is a directory of the walk's mount; it is then held
// open in `entryFd` (-1 when it cannot be read: it counts as empty). It is
// opened first and then looked at, so that what is looked at is what the
// walk enters. Where an automount point may lie, the name is looked at
// first: opening the point would trigger the mount.
bool OpenEntry(PlatformDirScan& scan, const char* name) {
  if (scan.guarded && !NamedOnWalksMount(scan, name)) return false;
  int fd = OpenDirAt(scan.fd, name, O_NOFOLLOW);
  if (fd < 0) {
    // No directory, a link, or gone meanwhile.
    if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) return false;
    return scan.guarded || NamedOnWalksMount(scan, name);
  }
  Identity id;
  if (!IdentifyAt(fd, "", AT_EMPTY_PATH, id) || !OnWalksMount(scan, id)) {
    close(fd);
    return false;
  }
  scan.entryFd = fd;
  scan.entryGuarded = MayHoldAutomount(id);
  return true;
}

bool IsAscii(const char* s, size_t& n) {
  uint8_t bits = 0;
  size_t i = 0;
  for (; s[i] != '\0'; ++i) bits |= static_cast<uint8_t>(s[i]);
  n = i;
  return (bits & 0x80) == 0;
}

// The name in CP437 when it has a form that fits `cap`.
bool NameToCp437(const char* osName, uint8_t* out, int cap, int& length) {
  size_t n;
  if (IsAscii(osName, n)) {
    if (n > static_cast<size_t>(cap)) return false;
    std::memcpy(out, osName, n);
    length = static_cast<int>(n);
    return true;
  }
  return OsNameToCp437(osName, n, out, cap, length);
}

// ------------------------------------------------------------- matching

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool Glob(const uint8_t* p, int pn, const uint8_t* s, int sn) {
  int pi = 0, si = 0, star = -1, mark = 0;
  while (si < sn) {
    if (pi < pn && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < pn && (p[pi] == '?' || Fold(p[pi]) == Fold(s[si]))) {
      ++pi;
      ++si;
    } else if (star >= 0) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pn && p[pi] == '*') ++pi;
  return pi == pn;
}

// A name pattern (no '/') ready for many names.
struct Pattern {
  const uint8_t* chars;
  int length;
  int lead;  // DosPatternLead
};

Pattern NamePattern(const uint8_t* chars, int length) { return {chars, length, DosPatternLead(chars, length)}; }

bool IsOrdinaryFile(int dirFd, const LinuxDirent64* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;  // a link counts for what it leads to
  return fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// What a name's first byte decides, before any closer look: a byte beyond
// ASCII begins a character whose CP437 form, if any, is beyond ASCII too.
bool MayMatch(const Pattern& p, const char* osName) {
  return p.lead < 0 || Fold(static_cast<uint8_t>(osName[0])) == p.lead;
}

bool EntryMatches(const Pattern& p, int dirFd, const LinuxDirent64* e) {
  size_t n;
  const char* osName = e->d_name;
  bool matched;
  if (IsAscii(osName, n)) {
    matched = n <= 255 && DosNameMatches(p.chars, p.length, reinterpret_cast<const uint8_t*>(osName),
                                         static_cast<int>(n));
  } else {
    uint8_t cp[255];
    int length;
    matched = OsNameToCp437(osName, n, cp, 255, length) && DosNameMatches(p.chars, p.length, cp, length);
  }
  return matched && IsOrdinaryFile(dirFd, e);
}

// A second buffer for the directories that probes name with a '/' and for
// the current directory; never in use twice at once.
PlatformDirScan sideScan;

// Looks through a whole directory for a match. With `keepForWalk` the scan
// is left ready to enumerate from the top, reusing the buffer when the
// directory fit into it.
bool ScanFor(PlatformDirScan& scan, const Pattern& p, bool keepForWalk) {
  if (scan.fd < 0 || p.length == 0) return false;
  bool refilled = false;
  for (;;) {
    if (!scan.filled) {
      int got = ReadEntries(scan.fd, scan.buffer, DirBufferSize);
      if (got <= 0) {
        scan.atEnd = true;
        return false;
      }
      scan.filled = true;
      scan.end = got;
    }
    int pos = 0;
    const LinuxDirent64* last = nullptr;
    while (pos < scan.end) {
      auto* e = reinterpret_cast<const LinuxDirent64*>(scan.buffer + pos);
      if (e->d_reclen < NameOffset + 1 || pos + e->d_reclen > scan.end) break;
      pos += e->d_reclen;
      last = e;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      if (MayMatch(p, n) && EntryMatches(p, scan.fd, e)) return true;
    }
    if (pos == scan.end && last != nullptr && EndsDirectory(scan, last)) break;
    int got = ReadEntries(scan.fd, scan.buffer, DirBufferSize);
    if (got <= 0) break;
    refilled = true;
    scan.end = got;
  }
  if (!keepForWalk) return false;
  if (refilled) {
    // The first chunk is gone: read the directory again from its start.
    ResetScan(scan);
    if (lseek(scan.fd, 0, SEEK_SET) != 0) scan.atEnd = true;
  } else {
    // The buffer holds the whole directory.
    scan.pos = 0;
    scan.atEnd = true;
  }
  return false;
}

// Splits a pattern at its last '/': the directory (empty for none) and the
// name pattern. A NUL would cut the OS path short and name another one.
bool SplitPattern(const uint8_t* pattern, int length, char* dirOs, size_t dirRoom, Pattern& name) {
  if (length <= 0 || std::memchr(pattern, 0, static_cast<size_t>(length)) != nullptr) return false;
  int slash = length - 1;
  while (slash >= 0 && pattern[slash] != '/') --slash;
  name = NamePattern(pattern + slash + 1, length - slash - 1);
  if (name.length == 0) return false;
  dirOs[0] = '\0';
  if (slash < 0) return true;
  if (slash == 0) {
    dirOs[0] = '/';
    dirOs[1] = '\0';
    return true;
  }
  return Cp437PathToOs(pattern, slash, dirOs, dirRoom);
}

bool HoldsMatch(int at, const uint8_t* pattern, int length) {
  static char dir[3 * 255 + 2];
  Pattern name;
  if (!SplitPattern(pattern, length, dir, sizeof dir, name)) return false;
  ResetScan(sideScan);
  sideScan.fd = OpenDirAt(at, dir[0] ? dir : ".", 0);
  bool found = ScanFor(sideScan, name, false);
  PlatformCloseDir(sideScan);
  return found;
}

}  // namespace

// ---------------------------------------------------------------- roots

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
      std::snprintf(path, sizeof path, "%s%s%s", cwd, dot ? "" : "/", dot ? "" : r);
      r = path;
    }
    Root root;
    bool known = false;
    if (rootCount >= MaxRoots || !MakeRoot(root, r, std::strlen(r))) {
      std::fprintf(stderr, "zendrak: root %s left out (%s)\n", given[i],
                   rootCount >= MaxRoots ? "too many roots"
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
  EnsureRoots();
  if (index < 0 || index >= rootCount) return false;
  struct stat st;
  return stat(roots[index].os, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------- enumeration

void PlatformOpenRoot(PlatformDirScan& scan, int index) {
  ResetScan(scan);
  scan.fd = -1;
  EnsureRoots();
  if (index < 0 || index >= rootCount) return;
  scan.fd = OpenDirAt(AT_FDCWD, roots[index].os, 0);
  Identity id;
  if (scan.fd >= 0 && !IdentifyAt(scan.fd, "", AT_EMPTY_PATH, id)) {
    close(scan.fd);
    scan.fd = -1;
  }
  if (scan.fd < 0) return;
  scan.device = id.device;
  scan.mountId = id.mountId;
  scan.hasMountId = id.hasMountId;
  scan.guarded = MayHoldAutomount(id);
  scan.endOffset = EndOffsetOf(scan.fd);
}

void PlatformOpenSubdir(PlatformDirScan& child, PlatformDirScan& parent) {
  ResetScan(child);
  child.device = parent.device;
  child.mountId = parent.mountId;
  child.hasMountId = parent.hasMountId;
  child.endOffset = parent.endOffset;
  child.guarded = parent.entryGuarded;
  child.fd = parent.entryFd;
  parent.entryFd = -1;
}

void PlatformCloseDir(PlatformDirScan& scan) {
  DropEntry(scan);
  if (scan.fd >= 0) close(scan.fd);
  scan.fd = -1;
  ResetScan(scan);
}

bool PlatformProbe(PlatformDirScan& scan, const uint8_t* pattern, int length) {
  if (length <= 0) return false;
  if (std::memchr(pattern, '/', static_cast<size_t>(length)) != nullptr)
    return scan.fd >= 0 && HoldsMatch(scan.fd, pattern, length);
  if (std::memchr(pattern, 0, static_cast<size_t>(length)) != nullptr) return false;
  return ScanFor(scan, NamePattern(pattern, length), true);
}

bool PlatformNextEntry(PlatformDirScan& scan) {
  DropEntry(scan);  // the entry before, when the walk did not enter it
  const LinuxDirent64* e = NextRaw(scan);
  if (e == nullptr) {
    scan.osName = nullptr;
    scan.kind = DirEntryKind::Other;
    return false;
  }
  scan.osName = e->d_name;
  scan.kind = DirEntryKind::Other;
  scan.nameLength = 0;
  // Hidden names, files and links are never entered: no closer look.
  if (e->d_name[0] == '.' || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) return true;
  if (!NameToCp437(e->d_name, scan.name, DirPathRoom - 1, scan.nameLength)) {
    scan.nameLength = 0;
    return true;
  }
  if (OpenEntry(scan, e->d_name)) scan.kind = DirEntryKind::Directory;
  return true;
}

// ------------------------------------------------------ current directory

bool PlatformCwdHolds(const uint8_t* pattern, int length) { return HoldsMatch(AT_FDCWD, pattern, length); }

bool PlatformCurrentDir(uint8_t* out, int& length) {
  static char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd) || cwd[0] != '/') return false;
  size_t n = std::strlen(cwd);
  if (n == 1) {
    out[0] = '/';
    length = 1;
    return true;
  }
  // Room for the '/': a longer path would be cut and name another directory.
  if (!OsNameToCp437(cwd, n, out, DirPathRoom - 1, length)) return false;
  out[length++] = '/';
  return true;
}

// ------------------------------------------------------------- matching

int DosPatternLead(const uint8_t* pattern, int length) {
  if (length <= 0 || pattern[0] == '*' || pattern[0] == '?' || pattern[0] >= 0x80) return -1;
  return Fold(pattern[0]);
}

bool DosNameMatches(const uint8_t* pattern, int patternLength, const uint8_t* name, int nameLength) {
  if (patternLength <= 0 || nameLength <= 0) return false;
  if (name[0] == '.' && pattern[0] != '.') return false;
  if (Glob(pattern, patternLength, name, nameLength)) return true;
  return patternLength >= 2 && pattern[patternLength - 2] == '.' && pattern[patternLength - 1] == '*' &&
         Glob(pattern, patternLength - 2, name, nameLength);
}

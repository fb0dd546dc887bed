// Directory enumeration with getdents64 in each level's own buffer, and
// the probes that look through a directory for a matching file.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dirs.h"
#include "platform/roots-posix.h"
#include "text/cp437.h"
#include "text/dos_wildcard.h"

namespace {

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
  return scan.endOffset != 0 && last->d_off == scan.endOffset &&
         scan.end <= DirBufferSize - MaxRecordSize;
}

// Whether the kernel wrote an entry that starts at `pos` and ends by `end`.
bool EntryFits(const LinuxDirent64* e, int pos, int end) {
  return e->d_reclen >= NameOffset + 1 && pos + e->d_reclen <= end;
}

bool IsDotOrDotDot(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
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
    if (!EntryFits(e, scan.pos, scan.end)) {
      // Not what the kernel writes; stop rather than read beyond the buffer.
      scan.atEnd = true;
      scan.pos = scan.end;
      return nullptr;
    }
    scan.pos += e->d_reclen;
    if (scan.pos == scan.end && EndsDirectory(scan, e)) scan.atEnd = true;
    if (IsDotOrDotDot(e->d_name)) continue;
    return e;
  }
}

bool OnWalksMount(const PlatformDirScan& scan, const FileIdentity& id) {
  const DirMount& m = scan.mount;
  return id.isDir && id.device == m.device &&
         (!id.hasMountId || !m.hasMountId || id.mountId == m.mountId);
}

bool NamedOnWalksMount(const PlatformDirScan& scan, const char* name) {
  FileIdentity id;
  return IdentifyAt(scan.fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, id) &&
         OnWalksMount(scan, id);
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
  FileIdentity id;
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

// A name pattern (no '/') ready for many names.
struct Pattern {
  const uint8_t* chars;
  int length;
  int lead;  // DosPatternLead
};

Pattern NamePattern(const uint8_t* chars, int length) {
  return {chars, length, DosPatternLead(chars, length)};
}

bool IsOrdinaryFile(int dirFd, const LinuxDirent64* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;  // a link counts for what it leads to
  return fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// What a name's first byte decides, before any closer look: a byte beyond
// ASCII begins a character whose CP437 form, if any, is beyond ASCII too.
bool MayMatch(const Pattern& p, const char* osName) {
  return p.lead < 0 || DosUpperCase(static_cast<uint8_t>(osName[0])) == p.lead;
}

bool EntryMatches(const Pattern& p, int dirFd, const LinuxDirent64* e) {
  size_t n;
  const char* osName = e->d_name;
  bool matched;
  if (IsAscii(osName, n)) {
    matched =
        n <= 255 && DosNameMatches(p.chars, p.length, reinterpret_cast<const uint8_t*>(osName),
                                   static_cast<int>(n));
  } else {
    uint8_t cp[255];
    int length;
    matched =
        OsNameToCp437(osName, n, cp, 255, length) && DosNameMatches(p.chars, p.length, cp, length);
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
      if (!EntryFits(e, pos, scan.end)) break;
      pos += e->d_reclen;
      last = e;
      if (IsDotOrDotDot(e->d_name)) continue;
      if (MayMatch(p, e->d_name) && EntryMatches(p, scan.fd, e)) return true;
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

void PlatformOpenRoot(PlatformDirScan& scan, int index) {
  ResetScan(scan);
  scan.fd = -1;
  const char* path = RootOsPath(index);
  if (path == nullptr) return;
  scan.fd = OpenDirAt(AT_FDCWD, path, 0);
  FileIdentity id;
  if (scan.fd >= 0 && !IdentifyAt(scan.fd, "", AT_EMPTY_PATH, id)) {
    close(scan.fd);
    scan.fd = -1;
  }
  if (scan.fd < 0) return;
  scan.mount = {id.device, id.mountId, id.hasMountId};
  scan.guarded = MayHoldAutomount(id);
  scan.endOffset = EndOffsetOf(scan.fd);
}

void PlatformOpenSubdir(PlatformDirScan& child, PlatformDirScan& parent) {
  ResetScan(child);
  child.mount = parent.mount;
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

bool PlatformCwdHolds(const uint8_t* pattern, int length) {
  return HoldsMatch(AT_FDCWD, pattern, length);
}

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

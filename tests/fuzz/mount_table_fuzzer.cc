// The mount table reader on any table (a file of the input's bytes, read
// as the machine's /proc/self/mountinfo or /proc/mounts is): no crash, no
// read outside its room; roots sorted, each once, at most MaxRoots, each
// absolute and ending in '/', none under /proc, /sys, /dev or /run, its
// CP437 form the OS path's; "/" first, whatever the table holds, each
// other a mount point of the table (as the fuzzer reads the table on its
// own), and every mount point of a file system that certainly holds files
// among them (unless the table is full of smaller paths); the same roots
// from the mount points and types written out in the /proc/mounts format;
// and with every automount point whose directory exists, that directory
// may hold one.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/roots-posix.h"
#include "platform/roots.h"
#include "platform/roots_testing.h"
#include "tests/fuzz/fuzz_target.h"
#include "text/cp437.h"

namespace {

struct Mount {
  std::string point;  // as written, escapes and all
  std::string type;
};

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == at)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// The mount point and type of each line: fields 5 and the one behind the
// first lone "-" from field 7 on (mountinfo), or fields 2 and 3 (mounts).
// A field longer than the reader's room (PATH_MAX * 4) is not read, nor is
// a type holding a NUL.
std::vector<Mount> ReadTable(const std::string& text, bool mountsFormat) {
  const size_t fieldRoom = PATH_MAX * 4;
  std::vector<Mount> mounts;
  for (const std::string& line : Split(text, '\n')) {
    std::vector<std::string> f = Split(line, ' ');
    size_t point = mountsFormat ? 1 : 4, type = 2;
    if (!mountsFormat) {
      type = 0;
      for (size_t i = 6; i < f.size() && type == 0; ++i)
        if (f[i] == "-") type = i + 1;
    }
    if (point >= f.size() || type == 0 || type >= f.size() || f[point].size() > fieldRoom ||
        f[type].size() >= 64 || f[type].find('\0') != std::string::npos)
      continue;
    mounts.push_back({f[point], f[type]});
  }
  return mounts;
}

// The path a mount point names: \ooo escapes decoded; empty when it is not
// absolute or holds a NUL.
std::string Decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  if (out.empty() || out[0] != '/' || out.find('\0') != std::string::npos) return "";
  return out;
}

// A mount point as a root: without its trailing '/'s, then with one.
std::string AsRoot(const std::string& path) {
  std::string r = path;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r == "/" ? r : r + "/";
}

bool UnderKernelTree(const std::string& path) {
  for (const char* t : {"/proc", "/sys", "/dev", "/run"}) {
    size_t n = std::strlen(t);
    if (path.compare(0, n, t) == 0 && (path.size() == n || path[n] == '/')) return true;
  }
  return false;
}

bool FitsAsRoot(const std::string& root) {
  uint8_t cp[DirPathRoom];
  int length = 0;
  return root.size() + 1 <= 3 * DirPathRoom + 1 &&
         OsNameToCp437(root.data(), root.size(), cp, DirPathRoom, length);
}

bool CertainlyHoldsFiles(const std::string& type) {
  return type == "ext4" || type == "xfs" || type == "vfat";
}

std::vector<std::string> Roots() {
  std::vector<std::string> roots;
  for (int i = 0; i < PlatformRootCount(); ++i) {
    const char* os = RootOsPath(i);
    int length = 0;
    const uint8_t* cp = PlatformRootPath(i, length);
    uint8_t back[DirPathRoom];
    int backLength = 0;
    if (!os || !cp || length < 1 || length > DirPathRoom ||
        !OsNameToCp437(os, std::strlen(os), back, DirPathRoom, backLength) ||
        backLength != length || std::memcmp(back, cp, static_cast<size_t>(length)) != 0)
      std::abort();
    std::string r = os;
    if (r.empty() || r[0] != '/' || r.back() != '/' || UnderKernelTree(r) ||
        (!roots.empty() && roots.back() >= r))
      std::abort();
    roots.push_back(r);
  }
  if (roots.size() > static_cast<size_t>(MaxRoots)) std::abort();
  return roots;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& e : v)
    if (e == s) return true;
  return false;
}

// The file a table is read from, as the machine's are.
std::string TablePath(const std::string& text) {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("mounts", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

std::vector<std::string> LoadRoots(const std::string& text) {
  if (!PlatformLoadRootsFrom(TablePath(text).c_str())) std::abort();
  return Roots();
}

// "/", the process's own root, is one whatever the table says.
void ExpectRootsAmong(const std::vector<Mount>& mounts, const std::vector<std::string>& roots) {
  if (roots.empty() || roots[0] != "/") std::abort();
  for (const std::string& r : roots) {
    bool found = r == "/";
    for (const Mount& m : mounts) found = found || AsRoot(Decoded(m.point)) == r;
    if (!found) std::abort();
  }
}

// Every root among `mounts`, and each of a file system that certainly
// holds files in `roots` (unless those are full of smaller paths).
void ExpectRootsOf(const std::vector<Mount>& mounts, const std::vector<std::string>& roots) {
  ExpectRootsAmong(mounts, roots);
  for (const Mount& m : mounts) {
    std::string path = Decoded(m.point);
    if (path.empty() || !CertainlyHoldsFiles(m.type) || UnderKernelTree(path) ||
        !FitsAsRoot(AsRoot(path)))
      continue;
    std::string r = AsRoot(path);
    if (!Contains(roots, r) && (roots.size() < static_cast<size_t>(MaxRoots) || r < roots.back()))
      std::abort();
  }
}

bool AnyPath(const std::vector<Mount>& mounts) {
  for (const Mount& m : mounts)
    if (!Decoded(m.point).empty()) return true;
  return false;
}

bool AnyCertainRoot(const std::vector<Mount>& mounts) {
  for (const Mount& m : mounts) {
    std::string path = Decoded(m.point);
    if (!path.empty() && CertainlyHoldsFiles(m.type) && !UnderKernelTree(path) &&
        FitsAsRoot(AsRoot(path)))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> roots = LoadRoots(text);
  std::vector<Mount> info = ReadTable(text, false), mounts = ReadTable(text, true);
  if (AnyCertainRoot(info)) {
    // Read as mountinfo: the same again from the old format.
    ExpectRootsOf(info, roots);
    std::string old;
    for (const Mount& m : info) old += "none " + m.point + " " + m.type + " rw 0 0\n";
    if (LoadRoots(old) != roots) std::abort();
  } else if (!AnyPath(info)) {
    ExpectRootsOf(mounts, roots);  // nothing as mountinfo: read as mounts
  } else {
    std::vector<Mount> both = info;
    both.insert(both.end(), mounts.begin(), mounts.end());
    ExpectRootsAmong(both, roots);
  }
  PlatformOverrideRoots(nullptr, 0);

  // The automount points: from mountinfo, or when that gives none whose
  // directory exists, from mounts.
  if (!PlatformLoadAutomountsFrom(TablePath(text).c_str())) std::abort();
  bool fromInfo = false;
  for (const std::vector<Mount>* read : {&info, &mounts}) {
    if (read == &mounts && fromInfo) break;
    for (const Mount& m : *read) {
      std::string point = Decoded(m.point);
      while (point.size() > 1 && point.back() == '/') point.pop_back();
      if (m.type != "autofs" || point.size() < 2) continue;
      size_t cut = point.rfind('/');
      std::string parent = point.substr(0, cut == 0 ? 1 : cut);
      FileIdentity id;
      if (!IdentifyAt(AT_FDCWD, parent.c_str(), AT_NO_AUTOMOUNT, id)) continue;
      fromInfo = fromInfo || read == &info;
      if (!MayHoldAutomount(id)) std::abort();
    }
  }
  return 0;
}

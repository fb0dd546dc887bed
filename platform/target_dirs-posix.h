#pragma once
// What the installed files (target_file-posix.cc) and a tree's directories
// and links (tree_entries-posix.cc) take from the walk to their directory
// (target_dirs-posix.cc): the directory held by descriptor, what is known
// of it, and the process's facts that both heed.

#include <errno.h>
#include <sys/types.h>

#include <cstddef>

struct TargetRequest;

constexpr size_t NameMax = 255;

// The umask, read at program start so that nothing is looked up while
// records run.
extern mode_t umaskBits;

inline bool Refuse(int error) {
  errno = error;
  return false;
}

// "/proc/self/fd/N": a name through which an unnamed file can be linked.
const char* ProcPath(int fd);

// The directory and the last component of dir + name (`base`: 1 to
// NameMax bytes, no '/'); false (errno set) when they cannot name a file:
// a NUL would end the path early and so name another file, a name ending
// in '/' names a directory. The target directory is made when missing;
// the name's own directories with `makeDirectories`.
bool ResolveTarget(const TargetRequest& r, int& dirFd, const char*& base);
// The path ResolveTarget resolves, checked as it checks it, without a step
// taken: `top` behind the target directory's last '/', `split` behind the
// name's. False, errno set, for a name that cannot name a file.
bool ComposeTargetPath(const TargetRequest& r, char* osPath, size_t cap, size_t& top,
                       size_t& split);

// The directory `osName` of the held one, never through a link (a link or
// file there: ENOTDIR).
int OpenSubdirectory(int dirFd, const char* osName);

// `fd`, the directory osName of the held one, held as the deepest level in
// its place: in a tree what follows a directory goes into it, and is then
// reached without another open.
void HoldSubdirectory(int fd, const char* osName);

// The target directory `osPath` (with its '/' at the end, as the requests
// put it in front of their names; "" for the current directory) as the
// first entry into it found it, held since; -1 when no entry went there.
int HeldTargetDirectory(const char* osPath);

// Whether `dirFd` is the held directory and refused an unnamed file before.
bool HeldRefusesUnnamed(int dirFd);
// An unnamed file was refused in `dirFd`: the held directory's next files
// go straight to a temporary name.
void NoteRefusesUnnamed(int dirFd);

// Whether a default ACL may have changed the bits a new file in `dirFd` was
// made with: a directory other than the held one may have one.
bool MayHaveDefaultAcl(int dirFd);

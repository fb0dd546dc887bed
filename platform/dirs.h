#pragma once
// Directories and the current directory, for the directory search, which
// walks each root (platform/roots.h) depth-first. The engine gives and gets
// CP437 bytes; names are translated here. Nothing in this header allocates:
// every enumeration works in its own fixed buffer.

#include <cstdint>

#include "platform/roots.h"

constexpr int DirBufferSize = 32 * 1024;

enum class DirEntryKind : uint8_t {
  Other,      // anything the walk never enters
  Directory,  // a real directory of the walk's file system (not a link)
};

// The file system the walk must not leave, and its mount where the kernel
// tells (bind mounts of one file system differ in it).
struct DirMount {
  uint64_t device = 0;
  uint64_t mountId = 0;
  bool hasMountId = false;
};

// One open enumeration: one per level of the walk. The entry it stands on
// stays valid while the walk is below it.
struct PlatformDirScan {
  int fd = -1;
  DirMount mount;
  // An automount point may lie here: entries are looked at before they are
  // opened, as opening one would trigger it.
  bool guarded = false;
  // The offset the file system gives the last entry (0: none it marks).
  int64_t endOffset = 0;
  // The buffer holds [0, end); `pos` is the next entry; `filled` once the
  // first chunk is in; `atEnd` once the OS has no more.
  int pos = 0;
  int end = 0;
  bool filled = false;
  bool atEnd = false;
  // The current entry. `name` (CP437, `nameLength` characters, at most
  // DirPathRoom - 1) is set for a Directory only. Names beginning with
  // '.' are hidden: never offered as a Directory. A Directory is already
  // open (`entryFd`, -1 when it cannot be read) until the walk enters it or
  // steps on.
  DirEntryKind kind = DirEntryKind::Other;
  const char* osName = nullptr;
  uint8_t name[DirPathRoom] = {};
  int nameLength = 0;
  int entryFd = -1;
  bool entryGuarded = false;
  alignas(8) uint8_t buffer[DirBufferSize];
};

// Opens a root for its walk. A root that cannot be read counts as empty:
// the scan then yields nothing and probes find nothing.
void PlatformOpenRoot(PlatformDirScan& scan, int index);
// Opens `parent`'s current entry (a Directory) below it, taking over what
// PlatformNextEntry opened; one that cannot be read counts as empty.
void PlatformOpenSubdir(PlatformDirScan& child, PlatformDirScan& parent);
void PlatformCloseDir(PlatformDirScan& scan);

// True when the scan's directory holds an ordinary file (or a link to one)
// whose name matches `pattern` (see DosNameMatches in text/dos_wildcard.h). A pattern with a
// '/' looks in that directory, relative to the scan's. Called before the first PlatformNextEntry;
// the enumeration then starts from the top.
bool PlatformProbe(PlatformDirScan& scan, const uint8_t* pattern, int length);

// Steps to the next entry ("." and ".." are never given). A Directory is a
// real directory of the walk's mount, never reached through a link; what
// it is is told by the directory opened, not by its name. False when the
// directory has no more entries or cannot be read further.
bool PlatformNextEntry(PlatformDirScan& scan);

// True when the current directory (or, for a pattern with a '/', that
// directory) holds an ordinary file matching `pattern`.
bool PlatformCwdHolds(const uint8_t* pattern, int length);
// The current directory in CP437 with its '/' ("/" for the root), into a
// buffer of DirPathRoom. False when it does not fit or has no CP437 form.
bool PlatformCurrentDir(uint8_t* out, int& length);

#pragma once
// The install logs' files (docs/options.md, "The install log"): the target
// directory's .zendrak and the logs in it, every one reached never through
// a symbolic link, so that a link planted there cannot turn a log's writing,
// renaming or removal to another file. Names are in the OS's encoding.

#include <cstddef>
#include <cstdint>

#include "platform/installed_entries.h"

struct PlatformLogDir {
  int fd = -1;
  int top = -1;  // the target directory it lies in, held while it is open
};

// The .zendrak of the target directory `dir` (CP437 as the run holds it,
// with its '/'; empty: the current directory): reached from the directory
// the run's entries went into when they went there already (held since the
// first of them), else by its path. With `make` it is made (0777 less the
// umask) when missing. False, errno set: ENOENT when it (or the target
// directory) is not there, ENOTDIR when a link or file stands in its place.
bool PlatformOpenLogDir(const uint8_t* dir, int length, bool make, PlatformLogDir& logs);
// The same in a directory the caller holds.
bool PlatformOpenLogDirIn(const PlatformTree& tree, bool make, PlatformLogDir& logs);
void PlatformCloseLogDir(PlatformLogDir& logs);
// Removes .zendrak, closed before, when it is empty; false otherwise.
bool PlatformRemoveLogDir(PlatformLogDir& logs);

enum class LogOpen : uint8_t {
  Read,    // a regular file only
  Append,  // an existing one, written at its end
  Create,  // made afresh, 0666 less the umask, an old one truncated
};
// A file in .zendrak; -1, errno set.
int PlatformOpenLogFile(const PlatformLogDir& logs, const char* name, LogOpen how);
// Up to `size` bytes at the file's position: how many; -1 on failure.
int64_t PlatformReadLogFile(int fd, uint8_t* buffer, size_t size);
int64_t PlatformLogFileSize(int fd);
// All of it, or false (errno set: ENOSPC when the disk took no more).
bool PlatformWriteLogFile(int fd, const char* data, size_t count);
// Cuts the file to `length` bytes (a line a full disk left cut).
bool PlatformCutLogFile(int fd, int64_t length);
void PlatformCloseLogFile(int fd);
bool PlatformRenameLogFile(const PlatformLogDir& logs, const char* from, const char* to);
bool PlatformRemoveLogFile(const PlatformLogDir& logs, const char* name);

// The names in .zendrak that end in `suffix` (".log", ".log.partial"), in
// byte order, each at most 255 bytes, at most `max` of them; how many there
// are (also beyond `max`).
int PlatformListLogFiles(const PlatformLogDir& logs, const char* suffix, char (*names)[256],
                         int max);

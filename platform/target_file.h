#pragma once
// Installing one file so that nothing unfinished ever stands under a real
// name, whatever ends the process: the file is written without a name (or,
// where the file system cannot, under a temporary one) and put in place only
// when it is complete and stamped. A file it replaces stays exactly as it was
// until then. One target is in progress at a time; its writes are gathered in
// one static buffer, so nothing is allocated.

#include <cstdint>

#include "platform/make_dirs.h"

struct PlatformTarget {
  int fd = -1;
};

// What a file record asks for. Texts are CP437 bytes, as the engine holds
// them. The directory is opened once, following the path as given, and held
// while further files go into it: every step on the file (create, link,
// rename, unlink) is then made relative to that directory, so a file lands
// in the directory where it began even when the path is moved or replaced
// by a link meanwhile. The target directory itself stays held for the run
// (platform/child_program.h starts programs there).
struct TargetRequest {
  // The target directory, put in front of the name unchanged; empty: the
  // current one.
  const uint8_t* dir = nullptr;
  int dirLength = 0;
  // Instead of `dir`: a directory the caller holds open (--extract, zendrak
  // extract); PlatformReleaseTargetDirectory before it is closed.
  const PlatformDir* top = nullptr;
  // The file's name; a '/' in it leads into a subdirectory, which must exist.
  const uint8_t* name = nullptr;
  int nameLength = 0;
  // FileIfMissing: an entry of that name, also one that appears meanwhile,
  // stays.
  bool keepExisting = false;
  // An installer with a manifest, and extracting: the directories of the
  // name are entered without following links (a link or file where a
  // directory must be is a failure) and made, 0777 less the umask, where
  // missing.
  bool makeDirectories = false;
  // The manifest's bits for the file, new or replacing one (less the umask);
  // -1: those of the plain format (a replaced file keeps its own).
  int mode = -1;
  // An installer with a manifest: a file in the way is replaced whatever
  // its bits, as tar and dpkg replace it; the plain format refuses a
  // read-only one.
  bool replaceReadOnly = false;
};

// A missing target directory (`dir`) is made, with its parents (0777 less
// the umask), when the first entry goes into it.

// True when a directory entry of that name exists: a file, a link (whether
// or not it leads anywhere) or a directory.
bool PlatformEntryExists(const TargetRequest& request);

// Creates the file to write. A caller with keepExisting has asked
// PlatformEntryExists first. False, with nothing created and errno set, when
// the file cannot be made there (no such directory, no write access ...).
bool PlatformBeginTarget(PlatformTarget& target, const TargetRequest& request);

// After a failure of one of the calls above, or of those of
// platform/tree_entries.h, with makeDirectories: the step of the name (in
// the OS's encoding) that could not be made (`making`) or entered; empty
// when the failure was not at a step of the name.
const char* PlatformFailedStep(bool& making);

// Adds `count` bytes; false when they, or bytes gathered before, could not
// be stored (a full disk). Once false, always false for this target.
bool PlatformWriteTarget(PlatformTarget& target, const uint8_t* data, uint32_t count);

// Writes what is gathered, stamps the file with the MS-DOS time and date
// (local time; an impossible stamp is left unset), gives it its permission
// bits and owner, and puts it in place. What stands under the name is
// replaced (a link itself, never what it leads to), except a directory
// (EISDIR) and, unless the request said replaceReadOnly, a read-only file,
// one with no write bit, also for root (EACCES). False, with errno set, when it could not be put in
// place: then nothing of it is left and the target is as it was. The target is closed either way.
bool PlatformFinishTarget(PlatformTarget& target, uint16_t dosTime, uint16_t dosDate);

// Drops an unfinished target: nothing of it stays.
void PlatformAbandonTarget(PlatformTarget& target);

// Lets go of the directories held for the last target and of the target
// directory. Only needed by a process that runs several installations,
// each from its own directory.
void PlatformReleaseTargetDirectory();

// Whether a file that begins with the `count` bytes at `head` is one the
// system can start (a "#!" script or an ELF program): without a manifest,
// such a new file gets the execute bits.
bool PlatformLooksLikeProgram(const uint8_t* head, uint32_t count);

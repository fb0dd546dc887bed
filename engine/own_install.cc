/*
 * Checks or removes what this installer put in a target directory: it hands CheckInstalled the
 * run's options and a callback that walks the manifest. The walk passes on one entry at a time,
 * files first, then links, with names turned into the platform's form. Each entry points into
 * static buffers that the next one overwrites, so a receiver must use or copy it before returning.
 */
#include "engine/own_install.h"

#include <climits>
#include <cstring>

#include "engine/archive_reader.h"
#include "engine/install_record.h"
#include "engine/installed_content.h"
#include "engine/installed_files.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "platform/own_process.h"
#include "text/cp437.h"

namespace {

char osName[PATH_MAX];
char osTarget[4 * 4096];
RecordHead head;

bool OsName(const uint8_t* name, int length) {
  return Cp437PathToOs(name, length, osName, sizeof osName);
}

LogEntry Named(LogKind kind) {
  LogEntry e;
  e.kind = kind;
  e.path = reinterpret_cast<const uint8_t*>(osName);
  e.pathLength = static_cast<int>(std::strlen(osName));
  return e;
}

// Every file and link of the manifest, named as the run names them.
void ManifestEntries(void (*each)(const LogEntry& entry, void* context), void* context) {
  // CheckOwnInstall has already stopped when no manifest is loaded, so the pointer is not tested
  // here.
  const ManifestView& v = *LoadedManifest();
  PayloadLayout layout = ArchiveLayout();
  for (uint32_t i = 0; i < v.header.recordCount; ++i) {
    ManifestRecord r = ManifestRecordAt(v, i);
    uint64_t size, hash;
    if (!InstalledContentOf(r, size, hash)) continue;
    Problem problem;
    // The name is taken from the record's head in the archive, found by the manifest's offset; a
    // head that cannot be read is reported as corrupt.
    if (!ReadRecordHead(archiveSource, layout, i, static_cast<int64_t>(r.offset), head, problem))
      ReportCorrupt(problem);
    if (!OsName(head.Name(), head.nameLength)) continue;
    LogEntry e = Named(LogKind::File);
    e.size = size;
    e.hash = hash;
    each(e, context);
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    // Name and target need separate buffers, because the one entry points to both at once.
    if (!OsName(l.name, l.nameLength) ||
        !Cp437PathToOs(l.target, l.targetLength, osTarget, sizeof osTarget))
      continue;
    LogEntry e = Named(LogKind::Link);
    e.target = reinterpret_cast<const uint8_t*>(osTarget);
    e.targetLength = static_cast<int>(std::strlen(osTarget));
    each(e, context);
  }
}

}  // namespace

void CheckOwnInstall() {
  if (LoadedManifest() == nullptr)
    StopWith("This installer has no manifest and keeps no install log: nothing to check or remove");
  static char target[PATH_MAX];
  const auto& dir = runOptions.givenTarget;
  if (!Cp437PathToOs(dir.chars, dir.length, target, sizeof target)) target[0] = '\0';
  InstalledCheck c;
  c.osTarget = target;
  c.logName = InstallLogName();
  c.uninstall = runOptions.mode == RunMode::Uninstall;
  c.planOnly = runOptions.planOnly;
  c.json = runOptions.json;
  c.manifestEntries = ManifestEntries;
  PlatformExit(CheckInstalled(c));
}

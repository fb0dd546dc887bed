#include "engine/target_request.h"

#include "engine/install_record.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"

TargetRequest FileRequest(const uint8_t* name, int length) {
  // The first entry into a target directory: its room, its earlier log.
  PrepareTarget();
  TargetRequest r;
  if (installer.extracting) {
    r.top = &installer.extractTop;
    r.makeDirectories = true;
  } else {
    r.dir = installer.targetDir.chars;
    r.dirLength = installer.targetDir.length;
    r.makeDirectories = LoadedManifest() != nullptr;
  }
  r.name = name;
  r.nameLength = length;
  // With a manifest a file in the way is replaced whatever its bits, so
  // that a run over an earlier one (complete or stopped) completes.
  r.replaceReadOnly = LoadedManifest() != nullptr;
  return r;
}

bool RequestPath(const TargetRequest& r, ShortStr<255>& path) {
  path.Assign(r.dir, r.dirLength);
  path.Append(r.name, r.nameLength);
  return r.dirLength + r.nameLength <= 255;
}

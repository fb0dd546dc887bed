// Placeholder until the directory search lands.
#include "engine/installer_state.h"

void SetProbeFile() {
  installer.cwdProbed = false;
  installer.targetDir.Clear();
  installer.probeFileName.Assign(installer.message);
}

void SearchTarget() {
  installer.message.Assign(installer.targetDir);
  installer.message.PadTo(FieldWidth);
}

// Placeholder until path entry lands.
#include "engine/installer_state.h"

void EditTargetDir() {}

// Placeholder until program launch lands.
#include "engine/installer_state.h"

void LaunchProgram() {}

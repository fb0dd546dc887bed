/*
 * Defines the shared state, which starts from the header's in-class defaults.
 */
#include "engine/installer_state.h"

InstallerState installer;

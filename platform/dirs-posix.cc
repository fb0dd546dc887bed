// Placeholder until the directory search lands.
#include "platform/dirs.h"

void PlatformOverrideRoots(const char* const*, int) {}

// Placeholder until target files land.
#include "platform/exit_cleanup.h"

void PlatformRemovePendingFiles() {}

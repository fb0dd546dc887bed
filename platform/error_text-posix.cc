#include "platform/error_text.h"

#include <errno.h>

#include <cstring>

// The C library's texts in the locale the installer never changes (C):
// English, as every message of the installer is.
const char* PlatformErrorText(int error) { return std::strerror(error); }

const char* PlatformLastFailure() { return errno == 0 ? nullptr : PlatformErrorText(errno); }

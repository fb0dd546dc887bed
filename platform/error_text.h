#pragma once
// Why a call into the system failed, in the system's own words ("No space
// left on device"): the one place where an error number becomes the text
// that a stop or an error line shows beside its message.

// The reason an error number of <cerrno> stands for.
const char* PlatformErrorText(int error);
// The reason of the failure that the last platform call reported; null
// when it reported none.
const char* PlatformLastFailure();

#pragma once
// The rule for stored file names that the tool writes or reads back.

#include <string>

// Empty when the CP437 name stays inside the directory it is put in; else
// why not: empty, absolute, a ".." step, a zero byte.
std::string UnsafeNameReason(const std::string& cp437Name);

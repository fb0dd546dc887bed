#pragma once
// The build's aarch64 stub, run under Debian's qemu-user: qemu-aarch64 is
// started by name, so no binfmt handler is needed (nor used). The stub is
// static, so qemu needs no -L.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The build's aarch64 stub (BUILD/aarch64/zendrak-stub).
std::string Aarch64StubPath();

// Empty when the aarch64 stub and qemu-aarch64 are both there; else what
// is missing and how to get it.
std::string Aarch64Missing();

// argv (an aarch64 program and its arguments) run by qemu-aarch64.
std::vector<std::string> UnderQemu(const std::vector<std::string>& argv);

// Skips the test where the aarch64 stub or qemu-aarch64 is missing.
#define SKIP_WITHOUT_AARCH64()                                   \
  do {                                                           \
    const std::string aarch64Missing = Aarch64Missing();         \
    if (!aarch64Missing.empty()) GTEST_SKIP() << aarch64Missing; \
  } while (false)

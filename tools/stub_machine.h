#pragma once
// The machine an installer stub runs on, from its ELF header: one of the
// machines installers are built for (`zendrak build --arch`).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "x86_64", "aarch64": the names --arch takes.
const std::vector<std::string>& KnownMachines();

// The bytes an ELF header must have for StubMachineOf.
constexpr size_t ElfHeaderPrefix = 20;

// The known machine of the 64-bit little-endian ELF header at `bytes`, or
// empty with `why` ("it has no ELF header", "its ELF machine is 40, not
// x86_64 or aarch64").
std::string StubMachineOf(const uint8_t* bytes, size_t size, std::string& why);

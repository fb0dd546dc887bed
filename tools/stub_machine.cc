#include "tools/stub_machine.h"

#include <cstring>

namespace {

struct Machine {
  const char* name;
  uint16_t elfMachine;  // e_machine
};

// EM_X86_64 and EM_AARCH64 of <elf.h>.
constexpr Machine Machines[] = {{"x86_64", 62}, {"aarch64", 183}};

}  // namespace

const std::vector<std::string>& KnownMachines() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Machine& m : Machines) all.push_back(m.name);
    return all;
  }();
  return names;
}

std::string StubMachineOf(const uint8_t* bytes, size_t size, std::string& why) {
  // e_ident: the magic, ELFCLASS64, ELFDATA2LSB; e_machine at 18.
  if (size < ElfHeaderPrefix || std::memcmp(bytes,
                                            "\x7F"
                                            "ELF",
                                            4) != 0) {
    why = "it has no ELF header";
    return "";
  }
  if (bytes[4] != 2 || bytes[5] != 1) {
    why = "its ELF header is not of a 64-bit little-endian machine";
    return "";
  }
  uint16_t machine = static_cast<uint16_t>(bytes[18] | bytes[19] << 8);
  for (const Machine& m : Machines)
    if (m.elfMachine == machine) return m.name;
  why = "its ELF machine is " + std::to_string(machine) + ", not ";
  for (const Machine& m : Machines) why += std::string(&m == Machines ? "" : " or ") + m.name;
  return "";
}

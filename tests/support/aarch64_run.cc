/*
 * Finds the cross-built stub and the emulator that runs it, and puts the emulator in front of a
 * command line. Call UnderQemu only once Aarch64Missing has returned empty, or argv may start with
 * an empty program name.
 */
#include "tests/support/aarch64_run.h"

#include "tests/support/tool_runner.h"

namespace {

// Searched for once per test process; later calls reuse the result, even an empty one.
const std::string& Qemu() {
  static const std::string found = FindProgram("qemu-aarch64");
  return found;
}

}  // namespace

std::string Aarch64StubPath() { return BinPath("aarch64/zendrak-stub"); }

std::string Aarch64Missing() {
  if (!FileExists(Aarch64StubPath()))
    return "no aarch64 stub in this build (./scripts/install-deps.sh cross installs the cross "
           "compiler)";
  if (Qemu().empty())
    return "no qemu-aarch64 (./scripts/install-deps.sh cross installs Debian's qemu-user)";
  return "";
}

std::vector<std::string> UnderQemu(const std::vector<std::string>& argv) {
  std::vector<std::string> all = {Qemu()};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

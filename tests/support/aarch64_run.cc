#include "tests/support/aarch64_run.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/tool_runner.h"

namespace {

// qemu-aarch64 along PATH, empty when it is not there.
const std::string& Qemu() {
  static const std::string found = [] {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
      size_t end = dirs.find(':', from);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(from, end - from) + "/qemu-aarch64";
      if (end > from && access(candidate.c_str(), X_OK) == 0) return candidate;
      from = end + 1;
    }
    return std::string();
  }();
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

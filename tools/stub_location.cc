#include "tools/stub_location.h"

#include <cstdlib>

#include "engine/own_machine.h"
#include "tools/file_util.h"
#include "tools/stub_machine.h"

#ifndef ZENDRAK_STUBS_FROM_BIN
#define ZENDRAK_STUBS_FROM_BIN "../lib/zendrak"
#endif

namespace {

// False with `error` for a stub of no known machine or of another one than
// `wanted` (when not empty).
bool FitsMachine(const std::string& path, const std::vector<uint8_t>& stub,
                 const std::string& wanted, std::string& error) {
  std::string why;
  std::string machine = StubMachineOf(stub.data(), stub.size(), why);
  if (machine.empty()) {
    error = path + ": refusing the installer stub: " + why;
    return false;
  }
  if (!wanted.empty() && machine != wanted) {
    error = path + ": refusing the installer stub: it is for " + machine + ", not for " + wanted;
    return false;
  }
  return true;
}

}  // namespace

bool ReadStub(const std::string& given, const std::string& machine, std::vector<uint8_t>& stub,
              std::string& error, std::string* found) {
  std::string why;
  // A stub that was asked for by name is the only one tried.
  std::string chosen = given;
  const char* env = std::getenv("ZENDRAK_STUB");
  if (chosen.empty() && env && *env) chosen = env;
  if (!chosen.empty()) {
    if (found) *found = chosen;
    if (!ReadWholeFile(chosen, stub, why)) {
      error = chosen + ": cannot read the installer stub: " + why;
      return false;
    }
    return FitsMachine(chosen, stub, machine, error);
  }
  const std::string wanted = machine.empty() ? ZENDRAK_OWN_MACHINE : machine;
  std::string own = OwnDirectory();
  std::string installed = ZENDRAK_STUBS_FROM_BIN;
  // "../lib/..." from /usr/bin reads better as /usr/lib/...
  std::string base = own;
  while (installed.compare(0, 3, "../") == 0 && base != "/" && base != ".") {
    base = DirectoryOf(base);
    installed.erase(0, 3);
  }
  // In the build tree the tool's own machine's stub is beside it, the
  // others' in a directory of their machine's name.
  const std::string beside = wanted == ZENDRAK_OWN_MACHINE ? "" : wanted + "/";
  const std::vector<std::string> places = {
      own + "/" + beside + "zendrak-stub",
      (base == "/" ? "" : base) + "/" + installed + "/" + wanted + "/zendrak-stub"};
  std::string tried;
  for (const std::string& p : places) {
    if (found) *found = p;
    if (ReadWholeFile(p, stub, why)) return FitsMachine(p, stub, wanted, error);
    tried += (tried.empty() ? "" : ", ") + p + " (" + why + ")";
  }
  error = "cannot find the installer stub zendrak-stub for " + wanted + "; tried " + tried +
          "; give one with --stub FILE or ZENDRAK_STUB";
  return false;
}

#include "tools/stub_location.h"

#include <cstdlib>

#include "tools/file_util.h"

#ifndef ZENDRAK_STUB_FROM_BIN
#define ZENDRAK_STUB_FROM_BIN "../lib/zendrak/zendrak-stub"
#endif

bool ReadStub(const std::string& given, std::vector<uint8_t>& stub, std::string& error,
              std::string* found) {
  std::string why;
  // A stub that was asked for by name is the only one tried.
  std::string chosen = given;
  const char* env = std::getenv("ZENDRAK_STUB");
  if (chosen.empty() && env && *env) chosen = env;
  if (!chosen.empty()) {
    if (found) *found = chosen;
    if (ReadWholeFile(chosen, stub, why)) return true;
    error = chosen + ": cannot read the installer stub: " + why;
    return false;
  }
  std::string own = OwnDirectory();
  std::string installed = ZENDRAK_STUB_FROM_BIN;
  // "../lib/..." from /usr/bin reads better as /usr/lib/...
  std::string base = own;
  while (installed.compare(0, 3, "../") == 0 && base != "/" && base != ".") {
    base = DirectoryOf(base);
    installed.erase(0, 3);
  }
  const std::vector<std::string> places = {own + "/zendrak-stub",
                                           (base == "/" ? "" : base) + "/" + installed};
  std::string tried;
  for (const std::string& p : places) {
    if (found) *found = p;
    if (ReadWholeFile(p, stub, why)) return true;
    tried += (tried.empty() ? "" : ", ") + p + " (" + why + ")";
  }
  error = "cannot find the installer stub zendrak-stub; tried " + tried +
          "; give one with --stub FILE or ZENDRAK_STUB";
  return false;
}

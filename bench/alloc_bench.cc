// Heap allocations while records run: each installer named on the command
// line is run through the engine in this process (headless, no keys, into
// an empty temporary directory), counting every allocation from the start
// of the run to its end, less what start-up takes once: the decoder's
// reservation (its six blocks) and, with a manifest, its bytes.
//
//   alloc_bench INSTALLER...   prints one line each; exit 1 when counting is
//                              not available (sanitizer builds)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/driver.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/in_process.h"

namespace {

void RunWholeInstaller() { RunInstaller(); }

}  // namespace

int main(int argc, char** argv) {
  if (!AllocationCountAvailable()) {
    std::printf("allocation counts are not available in this build\n");
    return 1;
  }
  long reservation = CountReservationAllocations();

  char saved[4096];
  if (!getcwd(saved, sizeof saved)) return 1;
  for (int i = 1; i < argc; ++i) {
    char dir[] = "/tmp/zendrak-alloc-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    StartCountingAllocations();
    int code = RunEngine(RunWholeInstaller, argv[i]);
    long during = StopCountingAllocations();
    long manifest = LoadedManifest() != nullptr ? 1 : 0;
    if (chdir(saved) != 0) return 1;
    std::printf("%s: exit %d, %ld allocations at start-up, %ld while records ran\n", argv[i], code,
                reservation + manifest, during - reservation - manifest);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  return 0;
}

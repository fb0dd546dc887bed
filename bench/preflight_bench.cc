// The pre-flight check's cost (engine/preflight.cc): each installer named
// is opened as the installer opens itself, its trailer read and its
// manifest loaded, and then the check of the whole installer runs ROUNDS
// times in this process, warm cache. Prints the best and the median time,
// the installer's size and the rate.
//
//   preflight_bench ROUNDS INSTALLER...
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/driver.h"
#include "engine/installer_state.h"
#include "engine/preflight.h"
#include "engine/record_check.h"
#include "engine/space_check.h"
#include "platform/archive_file.h"
#include "platform/own_process.h"
#include "tests/support/in_process.h"

namespace {

int rounds = 7;
std::vector<double> seconds;
int64_t installerSize = 0;
uint32_t records = 0;
double spaceSeconds = 0;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The start of RunInstaller up to the chain, then the check alone.
void TimeTheCheck() {
  if (!PlatformOpenReadOnly(installer.archiveFile, PlatformInstallerPath())) PlatformExit(1);
  installerSize = PlatformFileSize(installer.archiveFile);
  uint8_t raw[PayloadTrailerSize];
  if (installerSize < PayloadTrailerSize ||
      !PlatformSeek(installer.archiveFile, installerSize - PayloadTrailerSize) ||
      PlatformRead(installer.archiveFile, raw, PayloadTrailerSize) != PayloadTrailerSize)
    PlatformExit(1);
  installer.trailer = DecodeTrailer(raw);
  installer.payloadEnd = installerSize - PayloadTrailerSize;
  LoadManifest();
  if (LoadedManifest() == nullptr) PlatformExit(2);
  records = LoadedManifest()->header.recordCount;
  for (int i = 0; i < rounds; ++i) {
    double start = Now();
    PreflightCheck();
    seconds.push_back(Now() - start);
  }
  // The room, once, as before the first write: a target not there yet
  // (nothing is made), every entry counted from the manifest.
  const char target[] = "space-check-target-never-made/";
  double start = Now();
  CheckSpaceBeforeWriting(reinterpret_cast<const uint8_t*>(target), sizeof target - 1);
  spaceSeconds = Now() - start;
  PlatformExit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (rounds = std::atoi(argv[1])) < 1) {
    std::fprintf(stderr, "usage: preflight_bench ROUNDS INSTALLER...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    seconds.clear();
    int code = RunEngine(TimeTheCheck, argv[i]);
    if (code != 0 || seconds.empty()) {
      std::printf("%s: %s\n", argv[i], code == 2 ? "no manifest, nothing to check" : "unreadable");
      return 1;
    }
    std::sort(seconds.begin(), seconds.end());
    double best = seconds.front(), median = seconds[seconds.size() / 2];
    std::printf(
        "%s: %.1f MB, %u records: best %.2f ms, median %.2f ms, %.1f GB/s; %.2f ms per "
        "100 MB\n",
        argv[i], static_cast<double>(installerSize) / 1e6, records, best * 1e3, median * 1e3,
        static_cast<double>(installerSize) / best / 1e9,
        best * 1e3 * 1e8 / static_cast<double>(installerSize));
    std::printf("%s: the space check before the first write: %.3f ms for %u records\n", argv[i],
                spaceSeconds * 1e3, records);
  }
  return 0;
}

// Property: any installer file, however damaged, ends in a stop or runs to
// its end, through the headless backend: no crash, no hang, no read outside
// the file, nothing written outside the fuzzer's own directory.
//
// Every '/' of the input becomes '_' so that names and typed paths cannot
// leave the scratch directory, and programs are never started.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "engine/driver.h"
#include "engine/installer_state.h"
#include "platform/roots.h"
#include "platform/roots_testing.h"
#include "platform/sim_backend.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/in_process.h"

extern "C" int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]) {
  return ENOENT;
}
extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*,
                            const posix_spawnattr_t*, char* const[], char* const[]) {
  return ENOENT;
}

namespace {

std::string scratch;
char installerPath[64];
int workDir = -1;  // the scratch's work directory, where each run starts

void RunWholeInstaller() { RunInstaller(); }

void Setup() {
  char pattern[] = "/tmp/zendrak-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  scratch = pattern;
  std::filesystem::create_directories(scratch + "/work");
  std::filesystem::create_directories(scratch + "/root/a/b");
  workDir = open((scratch + "/work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (workDir < 0) std::abort();
  static std::string root = scratch + "/root";
  static const char* roots[] = {root.c_str()};
  PlatformOverrideRoots(roots, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  std::vector<uint8_t> bytes(data, data + size);
  for (uint8_t& b : bytes)
    if (b == '/') b = '_';

  int fd = memfd_create("installer", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return 0;
  }
  std::snprintf(installerPath, sizeof installerPath, "/proc/self/fd/%d", fd);

  SimClearKeys();
  const KeyCode keys[] = {'x',      KeyEnter, KeySpace, 'D',     KeyEnter,
                          KeySpace, KeyEnter, 'y',      KeyLeft, KeyEnter};
  for (KeyCode k : keys) SimAddKey(k, SimArrival::OnWait);
  SimAddKey('q', SimArrival::AtPoll, 40);

  // Only for the run: libFuzzer opens the corpus by the paths it was given.
  int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || fchdir(workDir) != 0) std::abort();
  RunEngine(RunWholeInstaller, installerPath);
  ResetEngineState();
  if (fchdir(back) != 0) std::abort();
  close(back);
  close(fd);

  std::error_code ignored;
  for (auto& entry : std::filesystem::directory_iterator(scratch + "/work", ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}

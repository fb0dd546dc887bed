// Runs a fuzz target over saved inputs without libFuzzer: every file in the
// directories (or the files) named on the command line.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

// Feeds each named input once to LLVMFuzzerTestOneInput, reading the whole file into memory first.
// RunFile returns 1 only for a file it cannot open, and main adds those up; a target reports a
// finding by ending the process, as script_fuzzer does with abort, not through a return value.
static int RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  int ran = 0;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      failed += RunFile(argv[i]);
      ++ran;
      continue;
    }
    DIR* dir = opendir(argv[i]);
    if (!dir) return 1;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      failed += RunFile(std::string(argv[i]) + "/" + e->d_name);
      ++ran;
    }
    closedir(dir);
  }
  std::printf("replayed %d inputs\n", ran);
  // A run without inputs fails too: with no arguments or only empty directories ran stays 0 and
  // the exit code is 1.
  return failed == 0 && ran > 0 ? 0 : 1;
}

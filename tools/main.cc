// Placeholder entry until the tool's commands land.
#include <cstdio>
#include <cstring>

#include "tools/sim_command.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "sim") == 0) return RunSimCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: zendrak sim INSTALLER ...\n");
  return 2;
}

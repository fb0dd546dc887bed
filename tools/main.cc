// zendrak: builds installers from scripts, inspects them, runs them headless.

#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/sim_command.h"

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    std::fputs(ToolUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const char* command = argv[1];
  int subArgc = argc - 1;
  char** subArgv = argv + 1;
  if (!std::strcmp(command, "build")) return RunBuildCommand(subArgc, subArgv);
  if (!std::strcmp(command, "list")) return RunListCommand(subArgc, subArgv);
  if (!std::strcmp(command, "check")) return RunCheckCommand(subArgc, subArgv);
  if (!std::strcmp(command, "extract")) return RunExtractCommand(subArgc, subArgv);
  // sim takes the arguments behind its name.
  if (!std::strcmp(command, "sim")) return RunSimCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "zendrak: unknown command \"%s\"\n%s", command, ToolUsage);
  return 2;
}

// zendrak: builds installers from scripts, lists and checks them, runs them headless.

#include "tools/command_line.h"

int main(int argc, char** argv) { return RunTool(argc, argv); }

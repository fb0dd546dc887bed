#pragma once
// The command line of `zendrak`: one table of subcommands, their options
// and texts drives dispatch, parsing (getopt_long), usage and help.

#include "tools/command_args.h"

// The whole tool: argv as main gets it.
int RunTool(int argc, char** argv);

// The version the tool reports.
extern const char* const ToolVersion;

#pragma once
// The subcommands of `zendrak`. Each takes its own argv (argv[0] is the
// command's name) and returns the exit code: 0 done, 1 failed, 2 misused.

int RunBuildCommand(int argc, char** argv);
int RunListCommand(int argc, char** argv);
int RunCheckCommand(int argc, char** argv);
int RunExtractCommand(int argc, char** argv);

// The usage text of the tool.
extern const char* const ToolUsage;

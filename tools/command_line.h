#pragma once
// The command line of `zendrak`: one table of subcommands, their options
// and texts drives dispatch, parsing (getopt_long), usage and help.

#include "engine/exit_status.h"

#include <string>
#include <vector>

struct OptionEntry {
  const char* longName;  // "stub"
  char shortName;        // 'o', or 0
  const char* value;     // "FILE", or nullptr for a flag
  const char* help;
};

struct CommandArgs;

struct CommandEntry {
  const char* name;
  const char* synopsis;  // what follows "zendrak NAME "
  const char* summary;   // one line for the tool's usage
  const char* argument;  // the positional argument, for messages: "installer"; null: none
  std::vector<OptionEntry> options;
  const char* details;  // the rest of `zendrak help NAME`, may be empty
  int (*run)(const CommandArgs& args);
};

struct CommandArgs {
  const CommandEntry* command = nullptr;
  std::string positional;  // the one positional argument
  // Options in the order given: sim's keys arrive in that order.
  std::vector<std::pair<const OptionEntry*, std::string>> options;

  bool Has(const char* longName) const;
  // The last value given, or `otherwise`.
  std::string Value(const char* longName, const std::string& otherwise = "") const;
};

// Exit codes of every command but sim's run: ExitDone, ExitFailed, and
constexpr int ExitMisused = 2;

// The whole tool: argv as main gets it.
int RunTool(int argc, char** argv);

// "zendrak NAME: text", then the command's usage line, on standard error;
// returns ExitMisused.
int Misuse(const CommandEntry& command, const std::string& text);

// The version the tool reports.
extern const char* const ToolVersion;

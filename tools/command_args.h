#pragma once
// What every subcommand of `zendrak` gets: its entry in the tool's table of
// commands (tools/command_line.cc), its options as given, and the way to
// say it was misused.

#include <string>
#include <utility>
#include <vector>

#include "engine/exit_status.h"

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
  // A second positional argument it may take, for messages; null: none.
  const char* second = nullptr;
};

struct CommandArgs {
  const CommandEntry* command = nullptr;
  std::string positional;  // the one positional argument
  std::string second;      // the second, where the command takes one
  // What follows "--", for the commands that run an installer (sim): the
  // arguments it gives the programs it starts. Elsewhere "--" only ends the
  // options.
  std::vector<std::string> trailing;
  // Options in the order given: sim's keys arrive in that order.
  std::vector<std::pair<const OptionEntry*, std::string>> options;

  bool Has(const char* longName) const;
  // The last value given, or `otherwise`.
  std::string Value(const char* longName, const std::string& otherwise = "") const;
};

// Exit codes of every command but sim's run: ExitDone, ExitFailed, and
constexpr int ExitMisused = 2;

// "usage: zendrak NAME SYNOPSIS\n"
std::string UsageLine(const CommandEntry& command);
// "zendrak NAME: text", then the command's usage line, on standard error;
// returns ExitMisused.
int Misuse(const CommandEntry& command, const std::string& text);

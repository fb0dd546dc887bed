/*
 * Looks up a subcommand's options by long name and words its usage errors.
 */
#include "tools/command_args.h"

#include <cstdio>
#include <cstring>

bool CommandArgs::Has(const char* longName) const {
  for (const auto& [o, v] : options)
    if (!std::strcmp(o->longName, longName)) return true;
  return false;
}

// Goes on after a match, so of "--stub a --stub b" it gives "b".
std::string CommandArgs::Value(const char* longName, const std::string& otherwise) const {
  std::string out = otherwise;
  for (const auto& [o, v] : options)
    if (!std::strcmp(o->longName, longName)) out = v;
  return out;
}

std::string UsageLine(const CommandEntry& command) {
  return std::string("usage: zendrak ") + command.name + " " + command.synopsis + "\n";
}

// UsageLine ends its own line, so the format has no line break after it. A command can return the
// result as its exit code.
int Misuse(const CommandEntry& command, const std::string& text) {
  std::fprintf(stderr, "zendrak %s: %s\n%s(zendrak help %s tells more)\n", command.name,
               text.c_str(), UsageLine(command).c_str(), command.name);
  return ExitMisused;
}

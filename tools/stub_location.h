#pragma once
// Where `zendrak` finds the installer stub that payloads are appended to,
// one for each machine installers are built for.

#include <cstdint>
#include <string>
#include <vector>

// Reads the stub: `given` (--stub) when not empty, else $ZENDRAK_STUB when
// set, else the stub for `machine` (empty: the machine this tool runs on)
// beside the running tool (zendrak-stub for its own machine, MACHINE/zendrak-stub
// for another), else the installed one (../lib/zendrak/MACHINE/zendrak-stub
// from the tool's directory, so any prefix works). A stub whose ELF header
// is of no known machine, or of another machine than `machine` asks for, is
// refused. False with one line for the user in `error`, which names the
// places tried. `found`, when given, is set to the path read.
bool ReadStub(const std::string& given, const std::string& machine, std::vector<uint8_t>& stub,
              std::string& error, std::string* found = nullptr);

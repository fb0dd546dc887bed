#pragma once
// Where `zendrak` finds the installer stub that payloads are appended to.

#include <cstdint>
#include <string>
#include <vector>

// Reads the stub: `given` (--stub) when not empty, else $ZENDRAK_STUB when
// set, else zendrak-stub beside the running tool, else the installed one
// (../lib/zendrak/zendrak-stub from the tool's directory, so any prefix
// works). False with one line for the user in `error`, which names the
// places tried. `found`, when given, is set to the path read.
bool ReadStub(const std::string& given, std::vector<uint8_t>& stub, std::string& error,
              std::string* found = nullptr);

#pragma once
// The entry point every fuzz target defines, called by libFuzzer or, over
// the saved inputs, by replay_main.cc.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

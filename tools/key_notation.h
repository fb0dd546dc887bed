#pragma once
// The readable key notation of the headless runner: Enter Esc F1 Left
// Ctrl-C "text" 0x4B00 x ...

#include <string>
#include <vector>

#include "screen/text_screen.h"

bool ParseKeyNotation(const std::string& notation, std::vector<KeyCode>& keys, std::string& error);

// The keys in that notation, as short as it reads well: named keys by
// name, runs of characters as one "text".
std::string FormatKeyNotation(const std::vector<KeyCode>& keys);

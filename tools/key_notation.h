#pragma once
// The readable key notation of the headless runner: Enter Esc F1 Left
// Ctrl-C "text" 0x4B00 x ...

#include <string>
#include <vector>

#include "console/text_screen.h"

bool ParseKeyNotation(const std::string& notation, std::vector<KeyCode>& keys, std::string& error);

#pragma once
// `zendrak preview SCRIPT-or-INSTALLER -o DIR`: every screen of a headless
// run as a PNG picture, and index.html that shows them in order.

#include <vector>

#include "tools/command_args.h"

std::vector<OptionEntry> PreviewCommandOptions();
extern const char PreviewCommandDetails[];
int RunPreviewCommand(const CommandArgs& args);

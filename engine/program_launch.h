#pragma once
// RunProgram records: `message` holds the command, run in the target
// directory.

void LaunchProgram();

#pragma once
// `zendrak sim INSTALLER ...`: runs an installer headless. Never returns
// when the run starts; returns an exit status for usage errors.
int RunSimCommand(int argc, char** argv);

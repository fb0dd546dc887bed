#include "engine/installer_state.h"

int main() { RunInstaller(); }

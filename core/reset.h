// Power-on state and the system variables (core/reset.cpp).
#pragma once

#include "machine.h"

// The handheld as at power-on (the game and the BIOS stay), with the date and time in RAM
// bank 0. The session (vm.session) stays too.
void resetcpu();
int tobcd(int n);

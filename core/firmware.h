// The firmware services games call when no BIOS is loaded (core/firmware.cpp).
#pragma once

#include "machine.h"

// The service at `vector`: the resume address, or 0 to stop the game.
int handle_fwcall(int vector);
int month_days();
// The calendar's leap flag (RAM bank 0 $1F) from its year, by the Gregorian rule.
void set_leap_flag();
// Hardware profile without a BIOS: the state the handheld's firmware leaves for a game.
void firmware_game_start();
// The sleep service, asleep: after each key poll (a new press wakes it, screen on again), and
// after each pass (base-timer requests go to the firmware's own handler, which keeps the clock).
void firmware_sleep_keys();
void firmware_sleep_requests();

// Launching one game (dingoo.cpp).
#pragma once

// The program's five host functions as hooks.host.
void use_sdl_host();
// Throws away every queued event, so keys pressed during a game do not act on the menu.
void drain_events();
// Puts the program's host in place, draws the skin, sets the colours, blanks the LCD area, opens
// audio and runs the game. Returns 0 when the game ran, 1 when it could not be loaded
// (last_load_error says why).
int dingoo_vms(const char* path);
const char* last_load_error();

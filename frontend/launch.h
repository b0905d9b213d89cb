// Launching one game (dingoo.cpp).
#pragma once

// Throws away every queued event, so keys pressed during a game do not act on the menu.
void drain_events();
// Draws the skin, sets the colours, blanks the LCD area, opens audio and runs the game.
// Returns 0 when the game ran, 1 when it could not be loaded (last_load_error says why).
int dingoo_vms(const char* path);
const char* last_load_error();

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
// Loads and runs the game until it exits or the player ends it (play.cpp); 0 when it could not
// be loaded.
int play_game(const char* path);
// What the program does between two ticks of a game: its keys act (P pauses until pressed
// again; states, pictures, sound), a closed window, the quit key or a stop signal ends the game
// (vm.salir), a due save is written.
void between_ticks();

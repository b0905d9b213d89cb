// Game and BIOS images (core/image.cpp) and the game start.
#pragma once

#include <cstdint>

#include "machine.h"

// A game's start, in the parts every host uses. load_game loads the BIOS when one is given
// (else the machine's own firmware serves the game) and the game when one is given,
// then hands the game to hooks.loaded; 0 when neither is given or one cannot be loaded (the
// loader has said why). start_game resets the machine and starts its run afresh: cycle sum,
// tick counter and vm.salir 0; it also starts a loaded game again, its flash kept.
// launch_game is the desktop programs' start: both, then "reseteada cpu" on standard output.
// do_vmsgame launches and runs the game (run_loop) until it exits or vm.salir is set; 0 when it
// could not be loaded.
int load_game(const char* game, const char* biosfile);
void start_game();
int launch_game(const char* game, const char* biosfile);
int do_vmsgame(const char* game, const char* biosfile);
// loadflash takes a game file by its form: ".dci" (any case) by its name, the others by length
// (a bare game below 123392 bytes, a whole flash image from there). What it took the file for,
// or why it refused it, is vm.session.image_kind and vm.session.load_fault.
// The shortest image each profile takes: the hardware one from two blocks (the header sits in
// the second), the standard one from 1152 bytes.
constexpr int FLASH_MIN = 1152;
constexpr int FLASH_MIN_HARDWARE = 513;
int loadflash(const char* path);
int initflash(int fd);
void check_gamesize();
int loadbios(const char* path);
int initbios(int fd);
void fakeflash(const char* path, int size);

// A refusal's message without the path, e.g. "no game on this card".
const char* load_fault_text(LoadFault f);

// The game a flash image's directory names: the first game entry of 2 to 200 blocks (entry
// is its flash offset, -1 for none); root_ok false when the root block cannot be walked.
struct GameSearch {
    bool root_ok = false;
    int entry = -1;
    int blocks = 0;
};
GameSearch find_game(const uint8_t* flash);

// Game and BIOS images (core/image.cpp) and the game start.
#pragma once

#include <cstdint>

#include "machine.h"

// loadflash takes a game file by its form: ".dci" (any case) by its name, the others by length
// (a bare game below 123392 bytes, a whole flash image from there). What it took the file for,
// or why it refused it, is vm.session.image_kind and vm.session.load_fault.
int do_vmsgame(const char* game, const char* biosfile);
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

// What a refused game file holds, in a few words for the player (short enough for the menu's
// panel): the title of saved data, the files on a card without a game, and the vmu-card
// command that puts either to use.
#pragma once

#include <string>

#include "cpu.h"

// "" when the loader's own message says all there is (fault other than SaveData and NoGame).
std::string load_note(const std::string& path, LoadFault fault);

// The machine each game plays on: the one chosen for it in the menu (H), kept in the data
// folder's "profiles" file across runs, else the config file's or the command line's.
#pragma once

#include <string>

#include "machine.h"

namespace profiles {

extern std::string file;  // where the choices are kept; empty: nowhere
extern Profile fallback;  // for a game with no choice of its own
Profile of(const std::string& game_path);
// Switches the game to the other profile and keeps the choice; the new one.
Profile toggle(const std::string& game_path);
const char* name(Profile p);  // "standard" or "hardware"

}  // namespace profiles

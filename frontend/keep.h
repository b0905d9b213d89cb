// Files the player keeps from a game: pictures of the LCD (F12) and the game's state (F5, F9).
#pragma once

#include <string>

namespace keep {

// Where they go (each ending in '/'): states beside the saves, pictures in the data folder.
extern std::string state_dir;
extern std::string shot_dir;

// The game in play, as the launch was given it; empty between games.
extern std::string game;
// The state slot F5 and F9 use, 1 to SLOTS.
constexpr int SLOTS = 4;
extern int slot;

// "STATE_DIR/NAME.HHHHHHHHHHHHHHHH.state": the save store's name for the game with ".state"
// in place of ".sav", so the two never meet; slots 2 to 4 add "-2" ... before ".state".
std::string state_path(const std::string& game_path);

// Makes the folder and the folders above it; false with "folder: reason" in *why.
bool make_dirs(const std::string& dir, std::string* why);

// Each returns what to tell the player: the file written or read, or why not.
std::string screenshot();
std::string save_state();
// The machine goes on from the saved state; the LCD shows its picture at once.
std::string load_state();

}  // namespace keep

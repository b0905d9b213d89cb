// Saves and memory cards of the game in play (saving.cpp).
#pragma once

#include <string>

// Saving on (saves and states in save_dir) or off (--no-saves); hooks the loader and
// SIGINT/SIGTERM in either case. A game's save and state in the old places (saves/ beside
// games_dir, and ./saves/) are moved to save_dir when it loads. Messages about saves go to
// standard error and to tell.
void saving_start(bool on, const std::string& games_dir, const std::string& save_dir,
                  void (*tell)(const std::string& message));
// Between two ticks: a stop signal ends the game; a due save is written.
void saving_poll();
// Whether SIGINT or SIGTERM came during the game: the pause ends for it.
bool saving_stopping();
// play_game, then writes what the game changed; a stop signal that came meanwhile is raised
// again. play_game's result.
int saving_game(const char* path);

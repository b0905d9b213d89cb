// What the menu tells of a game file before it is played: the title from its header, its
// icon, and whether it is saved data. A card tells its game's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameInfo {
    std::string title;  // "" when the file has no header text
    bool saved_data = false;
    int icon_frames = 0;        // 0: no icon
    std::vector<uint8_t> icon;  // frame 0, 32 x 32 RGBA, when icon_frames > 0
};

GameInfo game_info(const std::string& path);

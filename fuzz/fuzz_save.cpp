// A save file (--save-dir, the window's saves/ folder) beside the game it was made with: taken
// by the save store, the game run 50 ticks from it, and written back.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu.h"
#include "runner.h"
#include "savestore.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> game = fuzz::save_game();
    const std::string& path = fuzz::scratch(".vms", game.data(), game.size());
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string save = dir + "/" + saves::save_name(path.substr(dir.size() + 1));
    std::FILE* f = std::fopen(save.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    fuzz::fresh_machine();
    saves::Store& s = headless::run.saves;
    s = saves::Store{};
    s.dir = dir;
    s.say = [](const std::string&) {};
    if (loadflash(path.c_str())) {
        saves::begin(s, path);
        fuzz::reset_and_run(50);
        saves::end(s);
    }
    // What the store set aside or wrote goes, so the next input starts alike.
    for (const char* end : {"", ".old", ".bad"}) unlink((save + end).c_str());
    return 0;
}

// Saves in the window: the store for the game in play, its clock, and SIGINT/SIGTERM, which
// write what is pending before the program stops.
#include "saving.h"

#include <SDL/SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atomicfile.h"
#include "cpu.h"
#include "keep.h"
#include "launch.h"
#include "pathname.h"
#include "savestore.h"

namespace {

// Where the game in play keeps its flash (saves/ beside the games folder, or the card itself).
saves::Store game_saves;

volatile std::sig_atomic_t in_game = 0;
volatile std::sig_atomic_t stop_signal = 0;

// In the menu nothing is pending: stop at once, as the signal's default does. In a game, the
// next tick ends it, its flash is written, and then the signal is raised again.
void on_stop_signal(int sig) {
    if (!in_game) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    stop_signal = sig;
}

// Where saves and states were kept before they followed the player: beside the games folder,
// and states below the working folder.
std::string old_saves;

// A file of the old place moved to the new one, once: never over a file there, and copied
// then removed when the two lie on different file systems.
void move_old(const std::string& from, const std::string& to) {
    if (from == to || !path_exists(from) || path_exists(to)) return;
    std::string why;
    if (!keep::make_dirs(to.substr(0, to.rfind('/') + 1), &why)) {
        game_saves.say(from + ": not moved to " + to + " (" + why + ")");
        return;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        std::vector<uint8_t> bytes(saves::SAVE_BYTES + 1);
        std::FILE* f = std::fopen(from.c_str(), "rb");
        const size_t n = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f) std::fclose(f);
        if (!f || n > saves::SAVE_BYTES || !write_file_atomic(to, bytes.data(), n, &why)) {
            game_saves.say(from + ": not moved to " + to + " (" +
                           (why.empty() ? std::strerror(errno) : why) + ")");
            return;
        }
        std::remove(from.c_str());
    }
    game_saves.say(from + ": moved to " + to + ", where saves now stay");
}

void on_loaded(const char* path) {
    if (!game_saves.dir.empty()) {
        const std::string name = saves::save_name(base_name(path));
        move_old(old_saves + "/" + name, game_saves.dir + "/" + name);
        const std::string state = keep::state_path(path);
        move_old(std::string("saves/") + state.substr(state.rfind('/') + 1), state);
    }
    saves::begin(game_saves, path);
}

// "saves" in the folder that holds the games folder: "./roms/" gives "./saves".
std::string saves_beside(std::string games) {
    while (games.size() > 1 && games.back() == '/') games.pop_back();
    const size_t slash = games.rfind('/');
    if (slash == std::string::npos) return "saves";
    return games.substr(0, slash + 1) + "saves";
}

}  // namespace

void saving_start(bool on, const std::string& games_dir, const std::string& save_dir,
                  void (*tell)(const std::string&)) {
    std::string dir = save_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    game_saves.dir = on ? dir : "";
    old_saves = saves_beside(games_dir);
    keep::state_dir = save_dir;
    game_saves.say = [tell](const std::string& m) {
        std::fprintf(stderr, "%s\n", m.c_str());
        if (tell) tell(m);
    };
    hooks.loaded = on_loaded;
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    // Past a file-size limit a write fails (and is reported) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool saving_stopping() {
    return stop_signal != 0;
}

void saving_poll() {
    if (stop_signal) vm.salir = 1;
    saves::poll(game_saves, SDL_GetTicks());
}

int saving_game(const char* path) {
    in_game = 1;
    const int started = play_game(path);
    saves::end(game_saves);
    in_game = 0;
    if (const int sig = stop_signal) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return started;
}

// Saves in the window: the store for the game in play, its clock, and SIGINT/SIGTERM, which
// write what is pending before the program stops.
#include <csignal>
#include <cstdio>

#include "cpu.h"
#include "dingoo.h"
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

void on_loaded(const char* path) {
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

void saving_start(bool on, const std::string& games_dir, void (*tell)(const std::string&)) {
    game_saves.dir = on ? saves_beside(games_dir) : "";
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

void saving_poll() {
    if (stop_signal) vm.salir = 1;
    saves::poll(game_saves, SDL_GetTicks());
}

int saving_game(const char* path) {
    in_game = 1;
    const int started = do_vmsgame(path, nullptr);
    saves::end(game_saves);
    in_game = 0;
    if (const int sig = stop_signal) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return started;
}

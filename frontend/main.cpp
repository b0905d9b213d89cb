// Program entry: the menu and the games in turn until the menu is left, or one game given on
// the command line.
#include <SDL/SDL_image.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "control.h"
#include "cpu.h"
#include "keep.h"
#include "launch.h"
#include "menu.h"
#include "profiles.h"
#include "saving.h"
#include "screen.h"
#include "sdlwrapper.h"
#include "selector.h"
#include "settings.h"
#include "sound.h"

#ifndef VMU_DATA_DIR
#define VMU_DATA_DIR "/usr/local/share/vmu"
#endif

namespace {

bool has_pictures(const std::string& dir) {
    return access((dir + "background.png").c_str(), R_OK) == 0;
}

// Beside the executable (the build's run folder), else where `cmake --install` put them (found
// from the executable, as an install under another prefix has it, or where the build meant
// them to go), else the working directory as it always was.
std::string find_data_dir() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string dir(self);
        dir.erase(dir.rfind('/') + 1);
        if (has_pictures(dir)) return dir;
        const std::string shared = dir + "../share/vmu/";
        if (has_pictures(shared)) return shared;
    }
    const std::string installed = std::string(VMU_DATA_DIR) + "/";
    if (has_pictures(installed)) return installed;
    return "";
}

bool has_games(const std::string& dir) {
    struct dirent** list = nullptr;
    const int n = scandir(dir.c_str(), &list, isRom, nullptr);
    for (int i = 0; i < n; ++i) std::free(list[i]);
    std::free(list);
    return n > 0;
}

SDLKey menu_key(const SDL_Event& e) {
    using namespace bindings;
    // A stick is a key only as it crosses into a direction, not at every step beyond it.
    static int axis_dir[PadState::N] = {};
    if (e.type == SDL_JOYAXISMOTION && e.jaxis.axis < PadState::N) {
        const int v = e.jaxis.value;
        const int dir = v > AXIS_THRESHOLD ? 1 : v < -AXIS_THRESHOLD ? -1 : 0;
        const bool crossed = dir != 0 && dir != axis_dir[e.jaxis.axis];
        axis_dir[e.jaxis.axis] = dir;
        if (!crossed) return SDLK_UNKNOWN;
    }
    switch (pressed_by(control::keys, e)) {
        case UP: return SDLK_UP;
        case DOWN: return SDLK_DOWN;
        case A: return SDLK_LCTRL;
        case QUIT: return SDLK_TAB;
        case FULLSCREEN: sdlwrapper::toggle_fullscreen(); return SDLK_UNKNOWN;
        default: break;
    }
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
        sdlwrapper::toggle_fullscreen();
        return SDLK_UNKNOWN;
    }
    // The keys anyone tries in a menu, beside the game's own.
    if (e.type == SDL_KEYDOWN) {
        switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE: return SDLK_LCTRL;
            case SDLK_ESCAPE: return SDLK_TAB;
            default: break;
        }
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_WHEELUP) return SDLK_UP;
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_WHEELDOWN) return SDLK_DOWN;
    return SDLK_UNKNOWN;
}

// A press that started a repeat in the menu: is its key, hat or stick still there?
bool menu_still_held(const SDL_Event& e) {
    const bindings::PadState* pad = control::pad();
    switch (e.type) {
        case SDL_KEYDOWN: return SDL_GetKeyState(nullptr)[e.key.keysym.sym] != 0;
        case SDL_JOYHATMOTION:
            return pad && e.jhat.hat < bindings::PadState::N &&
                   (pad->hat[e.jhat.hat] & e.jhat.value & (SDL_HAT_UP | SDL_HAT_DOWN));
        case SDL_JOYAXISMOTION:
            return pad && e.jaxis.axis < bindings::PadState::N &&
                   (e.jaxis.value > 0 ? 1 : -1) * pad->axis[e.jaxis.axis] >
                       bindings::AXIS_THRESHOLD;
        default: return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    const int status = scan_args(argc, argv, s);
    if (status != RUN_ON) return status;
    // Key names in the config file are the video library's: it must be up to read them. If it
    // cannot start, init_screen says so below.
    if (!display_available()) return 1;
    SDL_Init(SDL_INIT_VIDEO);
    const bool named = !s.config.empty();
    if (!read_config(named ? s.config : default_config_path(), named, s)) {
        SDL_Quit();
        return 2;
    }
    apply_args(argc, argv, s);

    // The scale the screen can hold: more is refused on the command line and cut down from
    // the config file; without either, the largest of 1 to 3 that fits.
    int screen_w = 0, screen_h = 0;
    if (sdlwrapper::screen_size(&screen_w, &screen_h)) {
        const int most = sdlwrapper::largest_scale(screen_w, screen_h);
        if (s.scale > most && s.scale_on_line) {
            std::fprintf(stderr,
                         "%s: --scale %d: the screen (%dx%d) holds the display at scale %d "
                         "at most\n",
                         argv[0], s.scale, screen_w, screen_h, most);
            SDL_Quit();
            return 2;
        }
        if (s.scale > most) {
            std::fprintf(stderr, "%s: scale %d is more than the screen (%dx%d) holds; %d it is\n",
                         s.config.c_str(), s.scale, screen_w, screen_h, most);
            s.scale = most;
        }
        if (s.scale == 0) s.scale = std::min(3, most);
    }
    if (s.scale == 0) s.scale = 1;

    data_dir = find_data_dir();
    sdlwrapper::configure(s.scale, s.fullscreen, s.lcd_view);
    control::keys = s.keys;
    control::fast_limit = s.fast_forward_limit;
    sound_volume = s.volume;
    sound_wanted = s.sound;
    hooks.clock_now = control::now;
    // The machine profile is the machine's own choice, kept through every reset. The duty
    // player serves a state of the hardware profile loaded later, too.
    const std::string data = player_data_dir();
    vm.profile = s.machine == "hardware" ? Profile::Hardware : Profile::Default;
    // Each game plays on the machine chosen for it in the menu, else on this one.
    profiles::fallback = vm.profile;
    profiles::file = data.empty() ? "" : data + "profiles";
    vm.rc_hz = s.rc_hz;
    hooks.tone = play_duty;
    // The screen keeps the LCD's dots: only changed ones are drawn, shown once a tick at most.
    hooks.lcd_retained = true;
    // Smooth: the core counts the dots' lit time, and each tick's shades are drawn.
    lcdview::mode = s.lcd;
    choose_lcd(vm.profile == Profile::Hardware);
    lcdview::dots = s.dots;
    lcdview::colours = lcd_colours(*find_lcd_palette(s.palette));
    init_screen();
    use_dot_look();
    // Messages over the picture are written in the menu's font.
    if (SDL_Surface* font = IMG_Load((data_dir + "font.png").c_str())) {
        SDL_SetColorKey(font, SDL_SRCCOLORKEY, SDL_MapRGB(font->format, 255, 0, 255));
        sdlwrapper::set_font(font, drawText);
    }
    // What the player keeps follows them, whatever folder the program starts in.
    keep::shot_dir = data + "shots/";
    saving_start(s.saves, s.roms, s.save_dir.empty() ? data + "saves/" : s.save_dir,
                 [](const std::string& m) { menu::notice(m); });
    control::open_pad();
    menu::romDir = s.roms;
    // An installed program started anywhere has no ./roms/: the demo installed beside the
    // pictures is there to play.
    if (s.roms == Settings().roms && !has_games(s.roms) && has_games(data_dir + "roms/"))
        menu::romDir = data_dir + "roms/";
    menu::pictureDir = data_dir;
    menu::waitInput = control::wait_input;
    menu::translate = menu_key;
    menu::pollEvent = control::poll_event;
    menu::stillHeld = menu_still_held;
    menu::toPicture = sdlwrapper::to_picture;
    menu::machineOf = [](const std::string& path) { return profiles::name(profiles::of(path)); };
    menu::switchMachine = [](const std::string& path) { profiles::toggle(path); };

    if (!s.game.empty()) {
        const int failed = dingoo_vms(s.game.c_str());
        if (failed) {
            // Also where the player looks, when started from a launcher without a terminal.
            std::fprintf(stderr, "%s\n", last_load_error());
            menu::showNotice(screen, last_load_error());
        }
        SDL_Quit();
        return failed ? 1 : 0;
    }
    for (;;) {
        drain_events();
        char* path = selector(screen);
        if (!path) {
            SDL_Quit();
            std::exit(0);
        }
        if (dingoo_vms(path)) menu::notice(last_load_error());
        if (control::quit_program) {
            SDL_Quit();
            std::exit(0);
        }
    }
}

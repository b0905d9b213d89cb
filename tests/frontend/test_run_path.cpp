// A whole launch as the program runs it, menu -> game -> back, logged call for call: the five
// host functions, its presents of the screen outside them, the pause's waits and what
// the program says on standard output. On the way the player saves a state (F5), pauses (P)
// and loads the state (F9). The log must stay the one in launch.log, which was recorded before
// the program ran its games in calls of run_until (VMU_RECORD_LOG=1 writes it anew).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "control.h"
#include "cpu.h"
#include "dingoo.h"
#include "menu.h"
#include "savestore.h"
#include "saving.h"
#include "selector.h"

namespace {

std::vector<std::string> calls;
bool logging = false;
int depth = 0;  // inside a host function: what it draws is its own business
uint32_t polls = 0;
uint32_t pixel_n = 0, pixel_hash = 0;

void flush_pixels() {
    if (!pixel_n) return;
    calls.push_back("pixels " + std::to_string(pixel_n) + " " + std::to_string(pixel_hash));
    pixel_n = pixel_hash = 0;
}

void note(const std::string& what) {
    if (!logging) return;
    flush_pixels();
    calls.push_back(what);
}

void press(SDLKey k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
}

// The player's keys, by the key poll they come before.
void player(uint32_t poll) {
    if (poll == 10) press(SDLK_F5);
    if (poll == 20) press(SDLK_p);
    if (poll == 30) press(SDLK_F9);
}

}  // namespace

extern "C" {
void __real__Z10vmputpixeliii(int x, int y, int v);
void __real__Z9redrawlcdv();
void __real__Z5soundi(int v);
void __real__Z13waitforeventsP7timeval(timeval* t);
void __real__Z11checkeventsv();
// control::wait_input(int64_t), whose mangled name follows what int64_t is (WAIT_INPUT).
bool real_wait_input(int64_t timeout_us) __asm__("__real_" WAIT_INPUT);
bool wrap_wait_input(int64_t timeout_us) __asm__("__wrap_" WAIT_INPUT);
int __real_SDL_Flip(SDL_Surface* s);

void __wrap__Z10vmputpixeliii(int x, int y, int v) {
    if (logging) {
        ++pixel_n;
        pixel_hash = pixel_hash * 31 + static_cast<uint32_t>((x << 8) | (y << 1) | (v & 1));
    }
    ++depth;
    __real__Z10vmputpixeliii(x, y, v);
    --depth;
}
void __wrap__Z9redrawlcdv() {
    note("redraw");
    ++depth;
    __real__Z9redrawlcdv();
    --depth;
}
void __wrap__Z5soundi(int v) {
    note("sound " + std::to_string(v));
    ++depth;
    __real__Z5soundi(v);
    --depth;
}
void __wrap__Z13waitforeventsP7timeval(timeval* t) {
    note(t ? "wait" : "wait forever");
    ++depth;
    __real__Z13waitforeventsP7timeval(t);
    --depth;
}
void __wrap__Z11checkeventsv() {
    note("keys");
    if (logging) player(++polls);
    ++depth;
    __real__Z11checkeventsv();
    --depth;
}
bool wrap_wait_input(int64_t timeout_us) {
    // Paused: the next wait brings the key that goes on.
    if (logging && control::paused) {
        note("paused");
        press(SDLK_p);
    }
    return real_wait_input(timeout_us);
}
int __wrap_SDL_Flip(SDL_Surface* s) {
    if (s == screen && !depth) note("flip");
    return __real_SDL_Flip(s);
}
}

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

SDLKey menu_key(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN) return SDLK_UNKNOWN;
    if (e.key.keysym.sym == SDLK_RETURN) return SDLK_LCTRL;
    if (e.key.keysym.sym == SDLK_ESCAPE) return SDLK_TAB;
    return SDLK_UNKNOWN;
}

TEST(RunPath, MenuGameAndBackCallForCall) {
    char tmpl[] = "/tmp/vmu-run-path-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    char cwd[4096];
    ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("roms", 0755), 0);
    {
        std::ifstream in(LAUNCH_GAME, std::ios::binary);
        std::ofstream out("roms/game.vms", std::ios::binary);
        out << in.rdbuf();
    }
    {
        Capture out(1);
        init_screen();
    }
    hooks.clock_now = control::now;
    hooks.lcd_retained = true;
    vm.profile = Profile::Default;
    sound_wanted = true;
    saving_start(true, "roms/", dir + "/saves/", nullptr);
    menu::romDir = "roms/";
    data_dir = VMU_RUN_DIR;  // the skin
    menu::pictureDir = VMU_RUN_DIR;
    menu::waitInput = control::wait_input;
    menu::pollEvent = control::poll_event;
    menu::translate = menu_key;
    start = 0;  // no splash

    Capture out(1);
    Capture err(2);
    // The program's loop (main.cpp): the menu, the game, the menu again.
    drain_events();
    press(SDLK_RETURN);
    char* path = selector(screen);
    ASSERT_NE(path, nullptr);
    logging = true;
    note(std::string("menu: ") + path);
    const int failed = dingoo_vms(path);
    note("back: " + std::to_string(failed));
    drain_events();
    logging = false;
    press(SDLK_ESCAPE);
    EXPECT_EQ(selector(screen), nullptr);
    const std::string said = out.text();
    const std::string errors = err.text();
    std::istringstream lines(replace_all(said, dir, "DIR"));
    for (std::string line; std::getline(lines, line);) calls.push_back("says " + line);

    std::string log;
    for (const std::string& c : calls) log += c + "\n";
    if (std::getenv("VMU_RECORD_LOG")) {
        std::ofstream(LAUNCH_LOG) << log;
        std::printf("%s written\n", LAUNCH_LOG);
    }
    std::ifstream want_file(LAUNCH_LOG);
    std::stringstream want;
    want << want_file.rdbuf();
    EXPECT_EQ(log, want.str()) << errors;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(polls, 120u) << "twenty ticks again after F9";

    // The flash the game wrote is kept as its save: the row's count of writes.
    std::ifstream save(dir + "/saves/" + saves::save_name("game.vms"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(save)),
                            std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x800u);
    EXPECT_EQ(bytes[0x800], 2);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace

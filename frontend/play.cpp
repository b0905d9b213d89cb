// A game in the window: the machine in run_until calls of one tick each, paced to the
// program's clock, and between two calls what the program does itself. Nothing of it runs
// while a pass is on the stack, so a loaded state replaces the machine between two ticks.
#include "bindings.h"
#include "control.h"
#include "cpu.h"
#include "launch.h"
#include "saving.h"
#include "screen.h"

namespace {
bool was_fast = false;  // fast forward, at the last tick
}  // namespace

void between_ticks() {
    control::handle_events();
    int n = 0;
    const Uint8* keys = control::key_state(&n);
    if (bindings::held(control::keys, bindings::QUIT, keys, n, control::pad()) ||
        control::quit_program)
        vm.salir = 1;
    control::update_sound();
    show_shades(false);
    // Fast forward shows the LCD some 60 times a second: once it ends, show the last picture.
    const bool fast = control::fast();
    if (was_fast && !fast) show_lcd();
    was_fast = fast;
    saving_poll();
}

int play_game(const char* path) {
    if (!launch_game(path, nullptr)) return 0;
    timeval deadline;
    hooks.clock_now(&deadline);
    const RunRequest q = ticks_request(1, &deadline);
    while (!(run_until(q).stopped & (stop::EXIT | stop::QUIT))) {
        between_ticks();
        if (vm.salir) break;
    }
    return 1;
}

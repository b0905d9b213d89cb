// vmu-count: runs a game for a number of ticks with a key script, as fast as it can, with a host
// that shows nothing, and prints the ticks, cycles and instructions it ran. A fixed workload for
// counting host instructions (callgrind here, qemu for the handheld's CPU); scripts/bench.sh
// builds it against older trees too, so it uses only the run call, the keys and the loader.
//
//     vmu-count [--hardware] [--retained] [--smooth] GAME TICKS [KEYS]
//
// --retained draws the LCD as the real hosts do (only changed dots, hooks.lcd_retained); a tree
// without that hook draws every refresh all the same. --smooth counts the LCD's shades too
// (hooks.lcd_shades, a frame a tick), as a smooth host does; a tree without them counts none.
// KEYS has lines "TICK KEY down|up" as vmu-headless reads them (KEY: up down left right a b
// mode sleep); the clock is the fixed 2000-01-01 of a host without one.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "host.h"

// Null in a tree without shades.
bool lcd_shade_frame() __attribute__((weak));

void vmputpixel(int, int, int) {}
void redrawlcd() {}
void sound(int) {}
void waitforevents(timeval*) {}
void checkevents() {
    if (lcd_shade_frame) lcd_shade_frame();  // does nothing unless shades are counted
}

namespace {

constexpr const char* KEY_NAMES[8] = {"up", "down", "left", "right", "a", "b", "mode", "sleep"};

struct Key {
    uint64_t tick;
    int key;
    bool down;
};
constexpr int MAX_KEYS = 1 << 16;
Key keys[MAX_KEYS];
int key_count = 0;

bool no_local_time(std::tm*) {
    return false;
}

// The host keeps what it is drawn (nothing, trivially), where the tree has the hook.
template <typename H>
auto draw_retained(H& h, int) -> decltype(h.lcd_retained = true, void()) {
    h.lcd_retained = true;
}
template <typename H>
void draw_retained(H&, long) {}
template <typename H>
auto count_shades(H& h, int) -> decltype(h.lcd_shades = true, void()) {
    h.lcd_shades = true;
}
template <typename H>
void count_shades(H&, long) {}
// The functions above as the host, where the tree takes its host as data.
template <typename H>
auto use_host(H& h, int) -> decltype(h.host.checkevents = checkevents, void()) {
    h.host.vmputpixel = vmputpixel;
    h.host.redrawlcd = redrawlcd;
    h.host.sound = sound;
    h.host.waitforevents = waitforevents;
    h.host.checkevents = checkevents;
}
template <typename H>
void use_host(H&, long) {}

bool read_keys(const char* path) {
    std::FILE* fp = std::fopen(path, "r");
    if (!fp) return false;
    char line[128], name[16], state[8];
    uint64_t tick;
    while (std::fgets(line, sizeof line, fp) && key_count < MAX_KEYS) {
        if (std::sscanf(line, "%" SCNu64 " %15s %7s", &tick, name, state) != 3) continue;
        for (int k = 0; k < 8; k++)
            if (!std::strcmp(name, KEY_NAMES[k]))
                keys[key_count++] = {tick, k, !std::strcmp(state, "down")};
    }
    std::fclose(fp);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    const bool hardware = a < argc && !std::strcmp(argv[a], "--hardware");
    if (hardware) a++;
    const bool retained = a < argc && !std::strcmp(argv[a], "--retained");
    if (retained) a++;
    const bool smooth = a < argc && !std::strcmp(argv[a], "--smooth");
    if (smooth) a++;
    if (argc - a < 2 || argc - a > 3) {
        std::fputs("usage: vmu-count [--hardware] [--retained] [--smooth] GAME TICKS [KEYS]\n",
                   stderr);
        return 2;
    }
    const uint64_t ticks = std::strtoull(argv[a + 1], nullptr, 10);
    if (argc - a == 3 && !read_keys(argv[a + 2])) {
        std::perror(argv[a + 2]);
        return 2;
    }
    hooks.clock_local = no_local_time;
    use_host(hooks, 0);
    if (retained) draw_retained(hooks, 0);
    if (smooth) count_shades(hooks, 0);
    if (hardware) vm.profile = Profile::Hardware;
    if (!loadflash(argv[a])) return 1;
    resetcpu();
    vm.salir = 0;
    vm.cyclesum = 0;
    vm.tickcount = 0;

    uint64_t cycles = 0, insns = 0, t = 0;
    int next = 0;
    RunRequest q;
    q.mask = stop::TICKS;  // the plain passes; older trees count no instructions there (0)
    q.ticks = 1;
    for (; t < ticks; t++) {
        for (; next < key_count && keys[next].tick <= t; next++)
            (keys[next].down ? keypress : keyrelease)(keys[next].key);
        const int32_t before = vm.cyclesum, spd = vm.spd;
        const RunResult r = run_until(q);
        cycles += static_cast<uint64_t>(spd + vm.cyclesum - before);
        insns += r.insns;
        if (r.stopped & (stop::EXIT | stop::QUIT)) break;
    }
    std::printf("ticks %" PRIu64 ", cycles %" PRIu64 ", instructions %" PRIu64 "\n", t, cycles,
                insns);
    return 0;
}

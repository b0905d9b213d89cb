// vmu-soak GAME|--random SEED [--hardware] [--cycles N] [--every N]: runs a game on the
// headless runner's host for N emulated cycles (default 10^9) with random keys. Every `every`
// cycles (default 10^7) it saves the state, runs on, then takes the saved state back and runs
// the same stretch again: both must end in the same bytes. A game that leaves is started again.
// Prints the figures, and the resident memory after the first host second and at the end.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu.h"
#include "options.h"
#include "runner.h"

using headless::run;

namespace {

uint64_t cycles_now() {
    return run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum);
}

long rss_kib() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The same local time for every run, as vmu-headless --clock gives it.
bool fixed_local(std::tm* out) {
    return headless::parse_clock("2025-03-07 14:00:00", out);
}

// The game's start; after it left, too. The cycles before it stay counted.
uint64_t restarts = 0;
void restart_game() {
    run.h.cycles_base += static_cast<uint64_t>(vm.cyclesum);
    start_game();
}

// Runs on to the tick where the cycle count reaches `until`.
void run_to(uint64_t until) {
    while (cycles_now() < until) {
        RunRequest q;
        q.mask = stop::TICKS;
        const uint64_t spd = static_cast<uint64_t>(vm.spd > 0 ? vm.spd : 1);
        q.ticks = (until - cycles_now()) / spd + 1;
        const uint64_t insns0 = vm.session.insns_run;
        const RunResult r = run_until(q);
        run.h.insns += vm.session.insns_run - insns0;  // as vmu-headless counts them
        if (r.stopped & stop::EXIT) {
            restarts++;
            restart_game();
        }
    }
}

// Random presses and releases, a change every 1 to 64 ticks, for the whole run.
void random_keys(uint64_t ticks, uint32_t seed) {
    std::mt19937 rng(seed);
    uint8_t held = 0;
    for (uint64_t t = 1; t < ticks && run.script.size() < (size_t{1} << 22);) {
        t += 1 + rng() % 64;
        // Sleep puts the game to sleep in the hardware profile; it is pressed seldom.
        int key = static_cast<int>(rng() % 8);
        if (key == 7 && rng() % 8) key = static_cast<int>(rng() % 7);
        const bool down = !(held & (1u << key));
        held ^= static_cast<uint8_t>(1u << key);
        run.script.push_back({t, key, down});
    }
}

[[noreturn]] void usage() {
    std::fputs("usage: vmu-soak GAME|--random SEED [--hardware] [--cycles N] [--every N]\n",
               stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string game;
    uint32_t random_seed = 0;
    bool random_image = false, hardware = false;
    uint64_t total = 1000000000, every = 10000000;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--hardware")
            hardware = true;
        else if (a == "--random" && i + 1 < argc)
            random_image = true,
            random_seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--cycles" && i + 1 < argc)
            total = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--every" && i + 1 < argc)
            every = std::strtoull(argv[++i], nullptr, 10);
        else if (a[0] != '-' && game.empty())
            game = a;
        else
            usage();
    }
    if (game.empty() == !random_image || every == 0) usage();

    hooks.clock_local = fixed_local;
    if (hardware) vm.profile = Profile::Hardware;
    if (random_image) {
        // Random bytes over the whole of the game's first 64 KiB, the firmware's calls included.
        std::mt19937 rng(random_seed);
        std::vector<uint8_t> img(65536);
        for (uint8_t& b : img) b = static_cast<uint8_t>(rng());
        game = "/tmp/vmu-soak-" + std::to_string(getpid()) + ".vms";
        std::FILE* f = std::fopen(game.c_str(), "wb");
        if (!f || std::fwrite(img.data(), 1, img.size(), f) != img.size() || std::fclose(f)) {
            std::perror(game.c_str());
            return 1;
        }
    }
    const bool loaded = load_game(game.c_str(), nullptr) != 0;
    if (random_image) std::remove(game.c_str());
    if (!loaded) return 1;
    random_keys(total / 100 + 1000, random_seed + 1);  // a tick is at least 100 cycles
    headless::install_host(false);
    restart_game();

    const auto t0 = std::chrono::steady_clock::now();
    auto host_s = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    long rss_first = 0, rss_max = 0;
    uint64_t checks = 0, mismatches = 0;
    while (cycles_now() < total) {
        const std::vector<uint8_t> saved = headless::state_bytes();
        const uint64_t restarts_before = restarts;
        const uint64_t until = cycles_now() + every;
        run_to(until);
        headless::wav_fill(headless::tone_position());
        const std::vector<uint8_t> first = headless::state_bytes();
        const uint64_t restarts_after = restarts;

        restarts = restarts_before;
        if (!headless::take_state(saved.data(), saved.size(), saved.size(), "saved")) return 1;
        headless::install_host(false);
        run_to(until);
        headless::wav_fill(headless::tone_position());
        checks++;
        if (headless::state_bytes() != first || restarts != restarts_after) {
            mismatches++;
            std::printf("differs after the state saved at cycle %" PRIu64 "\n", until - every);
        }
        if (!rss_first && host_s() >= 1.0) rss_first = rss_kib();
        const long r = rss_kib();
        if (r > rss_max) rss_max = r;
    }
    const long rss_end = rss_kib();
    if (!rss_first) rss_first = rss_end;
    const double s = host_s();
    std::printf("%s%s: cycles %" PRIu64 ", ticks %" PRIu64 ", instructions %" PRIu64
                ", restarts %" PRIu64 ", states checked %" PRIu64 ", differing %" PRIu64
                ", host %.1f s (%.0f cycles/s with the reruns)\n",
                random_image ? "random image" : game.c_str(), hardware ? " (hardware)" : "",
                cycles_now(), run.h.ticks, run.h.insns, restarts, checks, mismatches, s,
                2.0 * static_cast<double>(cycles_now()) / s);
    std::printf("RSS after 1 s %ld KiB, at the end %ld KiB (change %+ld KiB), highest %ld KiB\n",
                rss_first, rss_end, rss_end - rss_first, rss_max);
    const bool flat = rss_end - rss_first <= 1024;
    if (!flat) std::printf("RSS grew by more than 1 MiB\n");
    return mismatches == 0 && flat ? 0 : 1;
}

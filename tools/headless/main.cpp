// vmu-headless: runs a game without a window, from a reset or a saved state, and writes what
// it showed, played and did. Without --realtime the clock is virtual, so a run repeats exactly.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomicfile.h"
#include "checks.h"
#include "cpu.h"
#include "loadnote.h"
#include "options.h"
#include "runner.h"

using headless::run;

namespace {

std::tm fixed_clock;  // --clock
bool fixed_local(std::tm* out) {
    *out = fixed_clock;
    return true;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An output written at the end must have somewhere to go; found out now, not after a long run.
bool can_write_at_end(const std::string& path) {
    if (path.empty()) return true;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!is_dir(dir)) {
        std::fprintf(stderr, "%s: no directory %s to write it in\n", path.c_str(), dir.c_str());
        return false;
    }
    if (is_dir(path)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(EISDIR));
        return false;
    }
    return true;
}

// SIGINT and SIGTERM end the run at the next tick; the outputs already open are finished.
void on_stop_signal(int sig) {
    run.stop_signal = sig;
}

}  // namespace

int main(int argc, char** argv) {
    const headless::Options o = headless::parse_args(argc, argv);
    if (!o.input.empty()) headless::read_script(o.input);
    const headless::Checks checks = headless::parse_checks(o);
    if (o.has_clock) {
        fixed_clock = o.clock;
        hooks.clock_local = fixed_local;
    }
    if (o.hardware) {
        vm.profile = Profile::Hardware;
        vm.rc_hz = static_cast<int32_t>(o.rc_hz);
    }

    if (!o.load_state.empty() && !headless::load_state(o.load_state)) return 1;

    // Outputs are opened (or their place checked) before the run, so a wrong path shows at once.
    for (const std::string* out : {&o.screenshot, &o.save_state, &o.flash_out})
        if (!can_write_at_end(*out) || !headless::check_output(*out)) return 1;
    // Past a file-size limit a write fails and is reported instead of killing the run. From the
    // first output opened on, SIGINT and SIGTERM finish what is open instead of leaving it.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM}) std::signal(sig, on_stop_signal);
    if (!o.trace.empty() && !headless::trace_begin(o.trace)) return 1;
    if (!o.wav.empty() && !headless::wav_begin(o.wav)) return 1;
    // Made if missing (one level), as a folder of frames or saves must be there from the start.
    for (const std::string* dir : {&run.frames_dir, &run.saves.dir}) {
        if (dir->empty()) continue;
        if (mkdir(dir->c_str(), 0777) != 0 && errno != EEXIST) {
            std::perror(dir->c_str());
            return 1;
        }
        if (!is_dir(*dir)) {
            std::fprintf(stderr, "%s: %s\n", dir->c_str(), std::strerror(ENOTDIR));
            return 1;
        }
        // A folder that takes no new file shows now, not at the first write of a long run.
        const std::string probe = *dir + "/.vmu-check";
        std::string why;
        if (!atomic_check(probe, &why)) {
            std::fprintf(stderr, "%s: %s\n", dir->c_str(), why.substr(probe.size() + 2).c_str());
            return 1;
        }
    }
    headless::install_host(run.trace != nullptr);
    // Smooth pictures (by default in the hardware profile, a state's included) have shades.
    run.smooth = o.lcd.empty() ? hardware_profile() : o.lcd == "smooth";
    run.dots = o.dots;
    run.colours = lcd_colours(*find_lcd_palette(o.palette));
    hooks.lcd_shades = run.smooth;
    if (run.smooth) lcd_shade_restart();  // a loaded state's picture, settled
    // Unless every refresh is to be a frame file, the LCD is drawn retained: only changed dots.
    // Smooth frame files come at the ticks instead.
    hooks.lcd_retained = run.frames_dir.empty() || run.smooth;
    const uint32_t refreshes0 = vm.session.lcd_refreshes;
    if (!run.saves.dir.empty())
        hooks.loaded = [](const char* path) { saves::begin(run.saves, path); };

    const uint64_t ticks0 = run.h.ticks, insns0 = run.h.insns, core_insns0 = vm.session.insns_run;
    const uint64_t cycles0 = run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    bool reached = false;  // --until's place
    headless::arm_timeout(o.timeout_s);
    if (o.load_state.empty()) {
        if (!headless::start_game_file(o.game, o.bios)) {
            status = 1;
            const std::string note = load_note(o.game, vm.session.load_fault);
            if (!note.empty()) std::fprintf(stderr, "%s: %s\n", o.game.c_str(), note.c_str());
        } else {
            reached = headless::run_to(checks);
        }
    } else if ((!run.has_limit || run.h.ticks < run.tick_limit) && !game_exited()) {
        reached = headless::run_to(checks);
    }
    run.h.insns += vm.session.insns_run - core_insns0;
    if (hooks.lcd_retained) run.h.frames += vm.session.lcd_refreshes - refreshes0;
    const double host_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Saves are written however the run ended.
    bool ok = saves::end(run.saves);
    const int stopped_by = run.stop_signal;
    if (status == 0) headless::wav_fill(headless::tone_position());
    // A run ended by a signal did not reach what was asked: the files written only at the end
    // keep what they held.
    if (status == 0 && !stopped_by) {
        if (!o.screenshot.empty()) ok = headless::write_png(o.screenshot) && ok;
        if (!o.flash_out.empty())
            ok = headless::write_output(o.flash_out, vm.flash, sizeof vm.flash) && ok;
        if (!o.save_state.empty()) ok = headless::save_state(o.save_state) && ok;
    }
    ok = headless::wav_finish() && ok;
    ok = headless::trace_finish() && ok;
    if (stopped_by) return 128 + stopped_by;
    if (status != 0) return status;

    const uint64_t cycles = run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum) - cycles0;
    std::printf("ticks %" PRIu64 ", cycles %" PRIu64 ", instructions %" PRIu64
                ", host %.3f s, %.0f cycles/s\n",
                run.h.ticks - ticks0, cycles, run.h.insns - insns0, host_s,
                static_cast<double>(cycles) / (host_s > 1e-9 ? host_s : 1e-9));
    if (!ok || run.output_failed) return 1;

    // How the run ended, for scripts: see the usage.
    const bool expects_hold = headless::check_expects(checks);
    if (run.timed_out) {
        std::fprintf(stderr, "vmu-headless: --timeout of %g s ran out at tick %" PRIu64 "\n",
                     o.timeout_s, run.h.ticks);
        return headless::status::TIMEOUT;
    }
    if (!expects_hold) return headless::status::ASSERTION;
    if (reached) return 0;
    const bool limit =
        (run.has_limit && run.h.ticks >= run.tick_limit) || run.h.ticks >= headless::MAX_TICKS;
    if (checks.until >= 0)
        std::fprintf(stderr, "vmu-headless: --until %s not reached\n", checks.until_text.c_str());
    if (limit) return headless::status::TICK_LIMIT;
    return checks.until >= 0 ? headless::status::ASSERTION : 0;
}

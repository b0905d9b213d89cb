// vmu-headless: runs a game without a window, from a reset or a saved state, and writes what
// it showed, played and did. Without --realtime the clock is virtual, so a run repeats exactly.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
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

bool write_file(const std::string& path, const uint8_t* data, size_t n) {
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = std::fwrite(data, 1, n, fp) == n;
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) std::fprintf(stderr, "%s: write failed\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const headless::Options o = headless::parse_args(argc, argv);
    if (!o.input.empty()) headless::read_script(o.input);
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
        if (!can_write_at_end(*out)) return 1;
    if (!o.trace.empty()) {
        run.trace = std::fopen(o.trace.c_str(), "w");
        if (!run.trace) {
            std::perror(o.trace.c_str());
            return 1;
        }
        static char buf[1 << 16];
        std::setvbuf(run.trace, buf, _IOFBF, sizeof buf);
    }
    if (!o.wav.empty() && !headless::wav_begin(o.wav)) return 1;
    if (!run.frames_dir.empty()) {
        if (mkdir(run.frames_dir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::perror(run.frames_dir.c_str());
            return 1;
        }
        if (!is_dir(run.frames_dir)) {
            std::fprintf(stderr, "%s: %s\n", run.frames_dir.c_str(), std::strerror(ENOTDIR));
            return 1;
        }
    }
    headless::install_host(run.trace != nullptr);

    const uint64_t ticks0 = run.h.ticks, insns0 = run.h.insns;
    const uint64_t cycles0 = run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    if (o.load_state.empty()) {
        if (!do_vmsgame(o.game.c_str(), o.bios.empty() ? nullptr : o.bios.c_str())) status = 1;
    } else if ((!run.has_limit || run.h.ticks < run.tick_limit) && !game_exited()) {
        run_loop();
    }
    const double host_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    bool ok = true;
    if (status == 0) {
        headless::wav_fill(headless::tone_position());
        if (!o.screenshot.empty())
            ok = headless::write_png(o.screenshot, run.h.lcd, run.scale) && ok;
        if (!o.flash_out.empty()) ok = write_file(o.flash_out, vm.flash, sizeof vm.flash) && ok;
        if (!o.save_state.empty()) ok = headless::save_state(o.save_state) && ok;
    }
    ok = headless::wav_finish() && ok;
    if (run.trace) {
        ok = std::fclose(run.trace) == 0 && ok;
        run.trace = nullptr;
    }
    if (status != 0) return status;

    const uint64_t cycles = run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum) - cycles0;
    std::printf("ticks %" PRIu64 ", cycles %" PRIu64 ", instructions %" PRIu64
                ", host %.3f s, %.0f cycles/s\n",
                run.h.ticks - ticks0, cycles, run.h.insns - insns0, host_s,
                static_cast<double>(cycles) / (host_s > 1e-9 ? host_s : 1e-9));
    return ok && !run.output_failed ? 0 : 1;
}

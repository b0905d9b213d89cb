// vmu-headless: runs a game without a window, from a reset or a saved state, and writes what
// it showed, played and did. Without --realtime the clock is virtual, so a run repeats exactly.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "runner.h"

using headless::run;

namespace {

constexpr const char* USAGE =
    "usage: vmu-headless [--ticks N] [--realtime] [--input FILE] [--screenshot FILE] "
    "[--scale S] [--frames DIR] [--wav FILE] [--trace FILE] [--save-state FILE] "
    "[--load-state FILE] [--flash-out FILE] [--bios FILE] [--clock \"YYYY-MM-DD HH:MM:SS\"] "
    "[--hardware [--rc-hz HZ]] GAME\n";

struct Options {
    std::string game, input, screenshot, wav, trace, save_state, load_state, flash_out, bios;
    bool has_clock = false;
    bool hardware = false;
    uint64_t rc_hz = 0;
};

std::tm fixed_clock;
bool fixed_local(std::tm* out) {
    *out = fixed_clock;
    return true;
}

[[noreturn]] void bad(const std::string& why) {
    std::fprintf(stderr, "vmu-headless: %s\n%s", why.c_str(), USAGE);
    std::exit(2);
}

bool parse_uint(const char* s, uint64_t max, uint64_t* out) {
    if (!*s) return false;
    uint64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        const uint64_t d = static_cast<uint64_t>(*s - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int days_in(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// "YYYY-MM-DD HH:MM:SS" as local time, weekday and day of the year worked out.
bool parse_clock(const char* s, std::tm* tm) {
    // Digits exactly where the pattern has them: no signs, no blanks scanf would let through.
    const char* pattern = "dddd-dd-dd dd:dd:dd";
    if (std::strlen(s) != std::strlen(pattern)) return false;
    for (size_t k = 0; pattern[k]; k++)
        if (pattern[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[k]))
                              : s[k] != pattern[k])
            return false;
    int y, mo, d, h, mi, se;
    if (std::sscanf(s, "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return false;
    // The system variables keep the century as two BCD digits.
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > days_in(y, mo) || h > 23 ||
        mi > 59 || se > 60 || h < 0 || mi < 0 || se < 0)
        return false;
    std::memset(tm, 0, sizeof *tm);
    tm->tm_year = y - 1900;
    tm->tm_mon = mo - 1;
    tm->tm_mday = d;
    tm->tm_hour = h;
    tm->tm_min = mi;
    tm->tm_sec = se;
    int yday = d - 1;
    for (int m = 1; m < mo; m++) yday += days_in(y, m);
    tm->tm_yday = yday;
    // Days since 1900-01-01, a Monday.
    int64_t days = yday;
    for (int yy = 1900; yy < y; yy++) days += leap(yy) ? 366 : 365;
    tm->tm_wday = static_cast<int>((days + 1) % 7);
    return true;
}

// Script lines longer than this are refused: a device or a binary file would otherwise be
// read into memory without end, and so would a pipe that never closes without the event cap.
constexpr size_t MAX_SCRIPT_LINE = 4096;
constexpr size_t MAX_SCRIPT_EVENTS = size_t{1} << 22;  // hours of play at a key a tick

// The whitespace-separated words of a line, at most four (a fourth is one too many).
size_t words(const std::string& line, std::string w[4]) {
    size_t n = 0, i = 0;
    while (n < 4) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i == line.size()) break;
        const size_t b = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        w[n++] = line.substr(b, i - b);
    }
    return n;
}

// Lines "TICK KEY down|up"; blank lines and lines starting with # are passed over.
void read_script(const std::string& path) {
    std::FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) bad(path + ": " + std::strerror(errno));
    std::string line, w[4];
    int c = 0;
    for (uint64_t no = 1; c != EOF; no++) {
        auto where = [&] { return path + ":" + std::to_string(no) + ": "; };
        line.clear();
        while ((c = std::getc(fp)) != EOF && c != '\n') {
            if (line.size() >= MAX_SCRIPT_LINE)
                bad(where() + "line longer than " + std::to_string(MAX_SCRIPT_LINE) + " bytes");
            line += static_cast<char>(c);
        }
        const size_t n = words(line, w);
        if (n == 0 || w[0][0] == '#') continue;
        if (n != 3) bad(where() + "expected \"TICK KEY down|up\"");
        const std::string &tick = w[0], &key = w[1], &state = w[2];
        headless::KeyEvent e{};
        if (!parse_uint(tick.c_str(), UINT64_MAX, &e.tick) || e.tick == 0)
            bad(where() + "tick must be a whole number from 1");
        e.key = -1;
        for (int k = 0; k <= headless::KEY_QUIT; k++)
            if (key == headless::key_names[k]) e.key = k;
        if (e.key < 0)
            bad(where() + "unknown key \"" + key + "\" (up down left right a b mode sleep quit)");
        if (state != "down" && state != "up") bad(where() + "state must be down or up");
        e.down = state == "down";
        if (run.script.size() >= MAX_SCRIPT_EVENTS)
            bad(where() + "more than " + std::to_string(MAX_SCRIPT_EVENTS) + " key events");
        run.script.push_back(e);
    }
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed) bad(path + ": can't read the key script");
    std::stable_sort(
        run.script.begin(), run.script.end(),
        [](const headless::KeyEvent& a, const headless::KeyEvent& b) { return a.tick < b.tick; });
}

Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (a == "--realtime") {
            run.realtime = true;
            continue;
        }
        if (a == "--hardware") {
            o.hardware = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::string* target = nullptr;
            if (a == "--input")
                target = &o.input;
            else if (a == "--screenshot")
                target = &o.screenshot;
            else if (a == "--wav")
                target = &o.wav;
            else if (a == "--trace")
                target = &o.trace;
            else if (a == "--save-state")
                target = &o.save_state;
            else if (a == "--load-state")
                target = &o.load_state;
            else if (a == "--flash-out")
                target = &o.flash_out;
            else if (a == "--bios")
                target = &o.bios;
            else if (a == "--frames")
                target = &run.frames_dir;
            else if (a != "--ticks" && a != "--scale" && a != "--clock" && a != "--rc-hz")
                bad("unknown option " + a);
            if (i + 1 >= argc) bad(a + " needs a value");
            const char* v = argv[++i];
            if (target) {
                if (!*v) bad(a + " needs a value");
                *target = v;
            } else if (a == "--ticks") {
                if (!parse_uint(v, headless::MAX_TICKS, &run.tick_limit) || run.tick_limit == 0)
                    bad("--ticks takes a whole number from 1 to " +
                        std::to_string(headless::MAX_TICKS));
                run.has_limit = true;
            } else if (a == "--rc-hz") {
                if (!parse_uint(v, RC_HZ_MAX, &o.rc_hz) || o.rc_hz < RC_HZ_MIN)
                    bad("--rc-hz takes a whole number from " + std::to_string(RC_HZ_MIN) +
                        " to " + std::to_string(RC_HZ_MAX));
            } else if (a == "--scale") {
                uint64_t s;
                if (!parse_uint(v, 64, &s) || s == 0) bad("--scale takes a whole number 1-64");
                run.scale = static_cast<int>(s);
            } else {
                if (!parse_clock(v, &fixed_clock))
                    bad("--clock takes a valid \"YYYY-MM-DD HH:MM:SS\" from 1900 to 9999");
                o.has_clock = true;
            }
            continue;
        }
        if (!o.game.empty()) bad("more than one game given");
        o.game = a;
    }
    if (o.load_state.empty() && o.game.empty()) bad("no game given");
    if (!o.load_state.empty() && !o.game.empty())
        bad("a saved state holds its game: give either GAME or --load-state");
    if (!o.load_state.empty() && !o.bios.empty())
        bad("a saved state holds its BIOS: --bios does not go with --load-state");
    if (!o.load_state.empty() && (o.hardware || o.rc_hz))
        bad("a saved state holds its profile: --hardware and --rc-hz do not go with --load-state");
    if (o.rc_hz && !o.hardware) bad("--rc-hz goes with --hardware");
    return o;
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
    const Options o = parse_args(argc, argv);
    if (!o.input.empty()) read_script(o.input);
    if (o.has_clock) hooks.clock_local = fixed_local;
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

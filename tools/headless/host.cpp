// The runner's host: an LCD in memory, a tone stream, the key script and a clock that can be
// virtual, so that the same options give the same run on every machine.
#include "host.h"

#include <cerrno>
#include <cinttypes>
#include <ctime>

#include "cpu.h"
#include "disasm.h"
#include "keys.h"
#include "runner.h"

namespace headless {

Runner run;

const char* const key_names[BUTTONS + 1] = {"up", "down", "left",  "right", "a",
                                            "b",  "mode", "sleep", "quit"};

uint64_t tone_position_at(uint64_t ticks, int32_t spd_now, int32_t part_now) {
    // Emulated time is ticks of 10 ms plus the part of the current tick already run.
    const uint64_t spd = spd_now > 0 ? static_cast<uint64_t>(spd_now) : 1;
    const uint64_t part = part_now > 0 ? static_cast<uint64_t>(part_now) : 0;
    // Whole samples, so a stream cut at a saved state goes on seamlessly in the next run.
    const uint64_t sample = (ticks * spd + part) * (TONE_RATE / 4) / (spd * 100 / 4);
    return 2 * sample;
}

uint64_t tone_position() {
    const uint64_t pos = tone_position_at(run.h.ticks, vm.spd, vm.cyclesum);
    // A raised spd shrinks the part of the tick; the stream never runs backwards.
    return pos > run.h.wav_pos ? pos : run.h.wav_pos;
}

void wav_fill(uint64_t pos) {
    uint8_t buf[4096];
    while (run.h.wav_pos < pos) {
        const uint64_t left = pos - run.h.wav_pos;
        const size_t n = left < sizeof buf ? static_cast<size_t>(left) : sizeof buf;
        if (hardware_profile())
            run.h.duty.step(buf, n);
        else
            run.h.wave.step(run.h.tone, buf, n);
        if (run.wav && !run.wav_full) {
            // A RIFF file holds at most 4 GiB; what lies beyond is not written.
            const uint64_t room = 0xFFFFFF00u - (run.h.wav_pos - run.wav_start);
            const size_t w = n < room ? n : static_cast<size_t>(room);
            if (std::fwrite(buf, 1, w, run.wav) != w && !run.wav_error)
                run.wav_error = errno ? errno : EIO;
            if (w < n) {
                run.wav_full = true;
                std::fprintf(stderr, "vmu-headless: WAV size limit reached; the rest is cut\n");
            }
        }
        run.h.wav_pos += n;
    }
}

namespace {

// One line per instruction, before it runs: cycles so far, pc, bytes, text, registers.
void trace_insn() {
    const int pc = vm.pc & 0xFFFF;
    const uint8_t b[3] = {vm.rom[pc], vm.rom[(pc + 1) & 0xFFFF], vm.rom[(pc + 2) & 0xFFFF]};
    const int len = optable[b[0]].length;
    char bytes[12] = "";
    for (int i = 0, at = 0; i < len; i++)
        at += std::snprintf(bytes + at, sizeof bytes - static_cast<size_t>(at),
                            i ? " %02x" : "%02x", b[i]);
    const uint64_t cycles = run.h.cycles_base + static_cast<uint64_t>(vm.cyclesum);
    const std::string text = disassemble(static_cast<uint16_t>(pc), b);
    if (std::fprintf(run.trace,
                     "%10" PRIu64 " %04x  %-8s  %-26s acc=%02x psw=%02x b=%02x c=%02x sp=%02x\n",
                     cycles, pc, bytes, text.c_str(), sfrget(reg::ACC), sfrget(reg::PSW),
                     sfrget(reg::B), sfrget(reg::C), sfrget(reg::SP)) < 0)
        trace_failed();
}

void play_wave(const ToneShape& shape, const CycleClock& clock) {
    wav_fill(tone_position());
    run.h.duty.set(shape, clock);
}

void virtual_now(timeval* tv) {
    tv->tv_sec = static_cast<time_t>(run.vclock_us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(run.vclock_us % 1000000);
}

// The script lines of this tick, reported as the program reports the keys of one tick.
void play_script() {
    uint8_t pressed = 0, released = 0;
    for (; run.next_event < run.script.size(); run.next_event++) {
        const KeyEvent& e = run.script[run.next_event];
        if (e.tick != run.h.ticks) break;
        if (e.key == KEY_QUIT) {
            if (e.down) vm.salir = 1;
            continue;
        }
        (e.down ? pressed : released) |= static_cast<uint8_t>(1u << e.key);
    }
    report_buttons(run.h.held, pressed, released);
}

// The five functions of host.h: hooks.host while this host runs.
void vmputpixel(int, int, int) {}  // the core keeps the dots (lcd_take)

void redrawlcd() {
    if (hooks.lcd_retained) return;  // it presents less often than it refreshes: main counts
    run.h.frames++;
    if (run.frames_dir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06" PRIu32 ".png", run.h.frames);
    if (!write_png(run.frames_dir + name)) {
        // One message, not one per refresh: a full disk stays full. The run goes on.
        std::fprintf(stderr, "vmu-headless: no more frames written\n");
        run.frames_dir.clear();
        run.output_failed = true;
    }
}

void sound(int value) {
    wav_fill(tone_position());
    run.h.tone = value;
}

void waitforevents(timeval* time) {
    if (!time) return;  // nothing arrives here: an unlimited wait would never end
    if (!run.realtime) {
        run.vclock_us += static_cast<int64_t>(time->tv_sec) * 1000000 + time->tv_usec;
        return;
    }
    timespec left{time->tv_sec, static_cast<long>(time->tv_usec) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void checkevents() {
    // Smooth: a frame a tick, and a frame file (named by its tick) when a shade changed.
    if (run.smooth && lcd_shade_frame() && !run.frames_dir.empty()) {
        char name[40];
        std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", run.h.ticks + 1);
        if (!write_png(run.frames_dir + name)) {
            std::fprintf(stderr, "vmu-headless: no more frames written\n");
            run.frames_dir.clear();
            run.output_failed = true;
        }
    }
    run.h.ticks++;
    run.h.cycles_base += static_cast<uint64_t>(vm.spd);  // the loop takes spd off the sum next
    play_script();
    // A signal or the timeout ends the run after this tick, however many the call asked for.
    if (run.stop_signal || run.timed_out) vm.salir = 1;
}

}  // namespace

void install_host(bool with_trace) {
    hooks.host = {vmputpixel, redrawlcd, sound, waitforevents, checkevents, nullptr};
    hooks.trace = with_trace ? trace_insn : nullptr;
    hooks.tone = play_wave;
    if (!run.realtime) {
        run.vclock_us = static_cast<int64_t>(run.h.ticks) * 10000;
        hooks.clock_now = virtual_now;
    }
    // Script lines for ticks already behind a loaded state are history.
    run.next_event = 0;
    while (run.next_event < run.script.size() && run.script[run.next_event].tick <= run.h.ticks)
        run.next_event++;
}

}  // namespace headless

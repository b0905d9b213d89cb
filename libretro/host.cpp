// The five host functions for a front end that calls the core once per frame: dots into a
// frame buffer, the tone into this tick's samples, the pad at the tick's key poll, no waiting.
#include "host.h"

#include <cstring>

#include "cpu.h"
#include "dutywave.h"
#include "keys.h"
#include "retro_host.h"

namespace retro {

HostState hs;
Frame fr;

namespace {

// Stereo samples of tick t: the sample positions at 65536 Hz, cut at every 10 ms. They repeat
// every 100 ticks (65536 samples), so any tick count gives 655 or 656.
int samples_of_tick(uint64_t t) {
    const int r = static_cast<int>(t % FPS);
    return (r + 1) * TONE_RATE / FPS - r * TONE_RATE / FPS;
}

// Bytes of the tone, two to a sample, stepped as the desktop steps them: the hardware
// profile's wave with its duty, or the default profile's square wave.
void tone_bytes(uint8_t* out, size_t n) {
    if (hardware_profile()) {
        hs.duty.step(out, n);
        return;
    }
    hs.wave.step(hs.tone, out, n);
}

// Makes this tick's samples up to sample n (exclusive) with the current tone.
void render_to(int n) {
    if (n > fr.samples) n = fr.samples;
    if (n <= fr.rendered) return;
    uint8_t b[2 * MAX_TICK_SAMPLES];
    const int count = n - fr.rendered;
    tone_bytes(b, 2 * static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        const int16_t s = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        fr.audio[2 * (fr.rendered + i)] = s;
        fr.audio[2 * (fr.rendered + i) + 1] = s;
    }
    fr.rendered = n;
}

// The tone changes now: the samples of the tick so far keep the old one.
void render_to_now() {
    const int64_t part = vm.spd > 0 ? int64_t{vm.cyclesum} * fr.samples / vm.spd : 0;
    render_to(part < 0 ? 0 : static_cast<int>(part));
}

// The hardware profile's tone, with its duty.
void play_duty(const ToneShape& shape, const CycleClock& clock) {
    render_to_now();
    hs.duty.set(shape, clock);
}

}  // namespace

void install_host() {
    hooks.tone = play_duty;
    hooks.lcd_retained = true;  // the dots stay in hs.dots
}

void reset_host() {
    std::memset(hs.dots, 0, sizeof hs.dots);
    lcd_draw_all();  // the reset's picture went with them
    hs.ticks = 0;
    hs.tone = -1;
    hs.wave = ToneWave{};
    hs.duty = DutyWave{};
    hs.held = 0;
    fr.wanted = 0;
    paint_frame();
}

bool run_tick() {
    fr.samples = samples_of_tick(hs.ticks);
    fr.rendered = 0;
    RunRequest q;  // no pace: the front end paces the frames, the core never waits
    q.mask = stop::TICKS;
    q.ticks = 1;
    return !(run_until(q).stopped & stop::EXIT);
}

void set_duty_from_machine() {
    if (hardware_profile()) hs.duty.resume(hw_tone(), cycle_clock(sfrget(reg::OCR)));
}

void finish_audio() {
    render_to(fr.samples);
}

void paint_frame() {
    for (int y = 0; y < LCD_H; y++)
        for (int x = 0; x < LCD_W; x++) fr.video[y][x] = hs.dots[y][x] ? fr.lit : fr.unlit;
}

}  // namespace retro

using retro::fr;
using retro::hs;

void vmputpixel(int x, int y, int value) {
    if (x < 0 || y < 0 || x >= LCD_W || y >= LCD_H) return;
    hs.dots[y][x] = static_cast<uint8_t>(value & 1);
}

void redrawlcd() {
    retro::paint_frame();
}

void sound(int value) {
    retro::render_to_now();
    hs.tone = value;
}

void waitforevents(timeval*) {}  // the front end paces the frames

void checkevents() {
    report_buttons(hs.held, fr.wanted, static_cast<uint8_t>(~fr.wanted));
    hs.ticks++;
}

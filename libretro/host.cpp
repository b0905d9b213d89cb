// The five host functions for a front end that calls the core once per frame: dots into a
// frame buffer, the tone into this tick's samples, the pad at the tick's key poll, no waiting.
#include "host.h"

#include <cstring>

#include "cpu.h"
#include "retro_host.h"

namespace retro {

HostState hs;
Frame fr;

namespace {

// Stereo samples of tick t: the sample positions at 65536 Hz, cut at every 10 ms. They repeat
// every 100 ticks (65536 samples), so any tick count gives 655 or 656.
int samples_of_tick(uint64_t t) {
    const int r = static_cast<int>(t % FPS);
    return (r + 1) * AUDIO_RATE / FPS - r * AUDIO_RATE / FPS;
}

// Makes this tick's samples up to sample n (exclusive) with the current tone.
void render_to(int n) {
    if (n > fr.samples) n = fr.samples;
    for (; fr.rendered < n; fr.rendered++) {
        uint8_t b[2];
        for (uint8_t& out : b) {
            if (hs.tone <= 0) {  // silence keeps the phase
                out = 0;
                continue;
            }
            hs.wave.f += hs.tone;
            while (hs.wave.f >= 0x8000) {
                hs.wave.v = static_cast<uint8_t>(~hs.wave.v);
                hs.wave.f -= 0x8000;
            }
            out = hs.wave.v;
        }
        const int16_t s = static_cast<int16_t>(b[0] | (b[1] << 8));
        fr.audio[2 * fr.rendered] = s;
        fr.audio[2 * fr.rendered + 1] = s;
    }
}

}  // namespace

void reset_host() {
    std::memset(hs.dots, 0, sizeof hs.dots);
    hs.ticks = 0;
    hs.tone = -1;
    hs.wave = ToneWave{};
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
    if (x < 0 || y < 0 || x >= retro::LCD_W || y >= retro::LCD_H) return;
    hs.dots[y][x] = static_cast<uint8_t>(value & 1);
}

void redrawlcd() {
    retro::paint_frame();
}

void sound(int value) {
    // The part of the tick run so far, in samples.
    const int64_t part = vm.spd > 0 ? int64_t{vm.cyclesum} * fr.samples / vm.spd : 0;
    retro::render_to(part < 0 ? 0 : static_cast<int>(part));
    hs.tone = value;
}

void waitforevents(timeval*) {}  // the front end paces the frames

void checkevents() {
    // Presses before releases, as the desktop reports the keys of one tick.
    for (int n = 0; n < retro::BUTTONS; n++) {
        const uint8_t bit = static_cast<uint8_t>(1u << n);
        if ((fr.wanted & bit) && !(hs.held & bit)) keypress(n);
    }
    for (int n = 0; n < retro::BUTTONS; n++) {
        const uint8_t bit = static_cast<uint8_t>(1u << n);
        if (!(fr.wanted & bit) && (hs.held & bit)) keyrelease(n);
    }
    hs.held = fr.wanted;
    hs.ticks++;
}

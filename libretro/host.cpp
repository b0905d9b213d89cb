// The five host functions for a front end that calls the core once per frame: dots into a
// frame buffer, the tone into this tick's samples, the pad at the tick's key poll, no waiting.
#include "host.h"

#include <cstring>

#include "bandtone.h"
#include "cpu.h"
#include "dutywave.h"
#include "keys.h"
#include "retro_host.h"

namespace retro {

Settings settings;
HostState hs;
Frame fr;

namespace {

// Samples of tick t: the sample positions at 65536 Hz, cut at every 10 ms. They repeat every
// 100 ticks (65536 samples), so any tick count gives 655 or 656.
int samples_of_tick(uint64_t t) {
    const int r = static_cast<int>(t % TICKS_PER_S);
    return (r + 1) * TONE_RATE / TICKS_PER_S - r * TONE_RATE / TICKS_PER_S;
}

// Makes this tick's samples up to sample n (exclusive) with the current tone, at the end of
// the queue: the hardware profile's wave with its duty, or the default profile's square wave.
void render_to(int n) {
    if (n > fr.samples) n = fr.samples;
    if (n <= fr.rendered) return;
    int16_t* out = hs.queue + hs.queued + fr.rendered;
    const size_t count = static_cast<size_t>(n - fr.rendered);
    const int32_t amp = BAND_PEAK * settings.volume / 100;
    if (hardware_profile())
        band_duty(hs.duty, amp, hs.band, out, count);
    else
        band_tone(hs.wave, hs.tone, amp, hs.band, out, count);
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

// Drops the oldest samples so that n more fit (a front end that never takes the sound).
void make_room(int n) {
    const int over = hs.queued + n - FIFO_SAMPLES;
    if (over <= 0) return;
    std::memmove(hs.queue, hs.queue + over,
                 sizeof hs.queue[0] * static_cast<size_t>(hs.queued - over));
    hs.queued -= over;
}

bool run_tick() {
    fr.samples = samples_of_tick(hs.ticks);
    fr.rendered = 0;
    make_room(fr.samples);
    // No pace: the front end paces the frames, the core never waits.
    const bool exited = run_until(ticks_request(1)).stopped & stop::EXIT;
    render_to(fr.samples);
    hs.queued += fr.samples;
    return !exited;
}

// The five functions of host.h: hooks.host while this host runs.
void vmputpixel(int, int, int) {}  // paint_frame takes the core's dots

void redrawlcd() {
    fr.dirty = true;  // painted once, at the frame's end
}

void sound(int value) {
    render_to_now();
    hs.tone = value;
}

void waitforevents(timeval*) {}  // the front end paces the frames

void checkevents() {
    report_buttons(hs.held, fr.wanted, static_cast<uint8_t>(~fr.wanted));
    hs.ticks++;
}

}  // namespace

void install_host() {
    hooks.host = {vmputpixel, redrawlcd, sound, waitforevents, checkevents, nullptr};
    hooks.tone = play_duty;
    hooks.lcd_retained = true;  // the dots stay in hs.dots
}

void restart_pacing() {
    hs.tick_carry = 0;
    hs.sample_carry = 0;
    hs.queued = settings.fps == TICKS_PER_S ? 0 : SOUND_LAG;
    std::memset(hs.queue, 0, sizeof hs.queue);
}

void reset_host() {
    std::memset(hs.dots, 0, sizeof hs.dots);
    lcd_draw_all();  // the reset's picture went with them
    hs.ticks = 0;
    hs.tone = -1;
    hs.wave = ToneWave{};
    hs.duty = DutyWave{};
    hs.band = BandStep{};
    hs.held = 0;
    fr.wanted = 0;
    restart_pacing();
    fr.dirty = true;
}

bool run_frame() {
    const int acc = hs.tick_carry + TICKS_PER_S;
    const int ticks = acc / settings.fps;
    hs.tick_carry = static_cast<uint8_t>(acc - ticks * settings.fps);
    for (int i = 0; i < ticks; i++)
        if (!run_tick()) return false;
    return true;
}

int take_audio() {
    int n = hs.queued;  // a tick a frame: all the tick made
    if (settings.fps != TICKS_PER_S) {
        const int acc = hs.sample_carry + TONE_RATE;
        n = acc / settings.fps;
        hs.sample_carry = static_cast<uint8_t>(acc - n * settings.fps);
    }
    const int have = n < hs.queued ? n : hs.queued;
    for (int i = 0; i < n; i++) {
        // Short only after a change of rate: the last sample held.
        const int16_t s = i < have ? hs.queue[i] : have > 0 ? hs.queue[have - 1] : 0;
        fr.audio[2 * i] = fr.audio[2 * i + 1] = s;
    }
    std::memmove(hs.queue, hs.queue + have,
                 sizeof hs.queue[0] * static_cast<size_t>(hs.queued - have));
    hs.queued -= have;
    return n;
}

void set_duty_from_machine() {
    if (hardware_profile()) hs.duty.resume(hw_tone(), cycle_clock(sfrget(reg::OCR)));
}

void paint_frame() {
    LcdFrame f;
    lcd_take(f, settings.smooth);  // sharp: the dots the core last drew, or a loaded state's
    paint_lcd_rgb565(f, settings.colours, SCALE, settings.dots, &fr.video[0][0], FRAME_W);
}

}  // namespace retro

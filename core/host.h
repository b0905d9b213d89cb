// What the machine needs from whoever runs it: five functions, which a host fills in as
// hooks.host (run.h) before it runs the machine. Until then the null host answers.
//
// The LCD: by default each refresh (a tick after display memory changed, every switch of the
// display bit in VCCR, a host's lcdrefresh call) calls vmputpixel once for every dot, then
// redrawlcd once; the switch refreshes inside the write. A host that keeps the dots it is drawn
// sets hooks.lcd_retained before the game loads. Then vmputpixel comes only for the
// dots that differ from what the core last drew to it (every dot after a reset, a snapshot
// restore or lcd_draw_all), and redrawlcd only after such a dot, at the tick boundary, the end
// of a run call, or in lcdrefresh. A switch of the display bit draws nothing inside the write:
// its picture waits for the next of those. At each of them the host holds the picture a
// default host would hold there. A host that keeps no dots of its own reads the ones the core
// last drew with lcd_drawn_rows (lcd.h); host/lcdframe.h paints them into a frame buffer.
#pragma once

#include <sys/time.h>

struct Host {
    // Draw LCD dot (x, y), 0 <= x < 48, 0 <= y < 40; bit 0 of value: 1 lit, 0 unlit.
    void (*vmputpixel)(int x, int y, int value);
    // Present the dots drawn since the last call.
    void (*redrawlcd)();
    // Tone value from timer 1; <= 0 is silence.
    void (*sound)(int value);
    // Block until *time has passed or new input arrives (null: no limit). Takes no event.
    void (*waitforevents)(timeval* time);
    // Move the keys into P3/P3INT; set vm.salir for the quit key.
    void (*checkevents)();
    // The host's own, for its functions to find; the core never reads it.
    void* data;
};

// The null host: draws nowhere, plays nothing, waits for nothing, moves no keys.
void null_vmputpixel(int x, int y, int value);
void null_redrawlcd();
void null_sound(int value);
void null_waitforevents(timeval* time);
void null_checkevents();
constexpr Host NULL_HOST{null_vmputpixel,    null_redrawlcd,   null_sound,
                         null_waitforevents, null_checkevents, nullptr};

// What the machine needs from whoever runs it. The SDL front end, the headless runner and the
// unit tests' fake host each supply these five functions.
//
// The LCD: by default each refresh (a tick after display memory changed, every switch of the
// display bit in VCCR, a host's lcdrefresh call) calls vmputpixel once for every dot, then
// redrawlcd once; the switch refreshes inside the write. A host that keeps the dots it is drawn
// sets hooks.lcd_retained (cpu.h) before the game loads. Then vmputpixel comes only for the
// dots that differ from what the core last drew to it (every dot after a reset, a snapshot
// restore or lcd_draw_all), and redrawlcd only after such a dot, at the tick boundary, the end
// of a run call, or in lcdrefresh. A switch of the display bit draws nothing inside the write:
// its picture waits for the next of those. At each of them the host holds the picture a
// default host would hold there.
#pragma once

#include <sys/time.h>

// Draw LCD dot (x, y), 0 <= x < 48, 0 <= y < 40; bit 0 of value: 1 lit, 0 unlit.
void vmputpixel(int x, int y, int value);
// Present the dots drawn since the last call.
void redrawlcd();
// Tone value from timer 1; <= 0 is silence.
void sound(int value);
// Block until *time has passed or new input arrives (null: no limit). Takes no event.
void waitforevents(timeval* time);
// Move the keys into P3/P3INT; set vm.salir for the quit key.
void checkevents();

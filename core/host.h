// What the machine needs from whoever runs it. The SDL front end, the headless runner and the
// unit tests' fake host each supply these five functions.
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

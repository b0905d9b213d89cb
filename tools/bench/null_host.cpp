// A host that does nothing: no picture, no sound, no waiting. The loop still reads the real
// clock through hooks.clock_now; since nothing waits, it falls behind and never sleeps.
#include "host.h"
#include "null_host.h"

#include "cpu.h"

int null_ticks_left = 0;

void vmputpixel(int, int, int) {}
void redrawlcd() {}
void sound(int) {}
void waitforevents(timeval*) {}
void checkevents() {
    if (--null_ticks_left <= 0) vm.salir = 1;
}

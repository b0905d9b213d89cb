// The null host, which the machine has until a host fills in hooks.host.
#include "host.h"

void null_vmputpixel(int, int, int) {}
void null_redrawlcd() {}
void null_sound(int) {}
void null_waitforevents(timeval*) {}
void null_checkevents() {}

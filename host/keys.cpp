/*
 * Calls the machine only for buttons whose held bit changes; repeated presses and stray releases
 * are dropped.
 */
#include "keys.h"

#include "cpu.h"

void report_buttons(uint8_t& held, uint8_t pressed, uint8_t released) {
    for (int n = 0; n < 8; n++) {
        const uint8_t bit = static_cast<uint8_t>(1u << n);
        if ((pressed & bit) && !(held & bit)) {
            keypress(n);
            held |= bit;
        }
    }
    for (int n = 0; n < 8; n++) {
        const uint8_t bit = static_cast<uint8_t>(1u << n);
        // held already includes the presses just reported, so a button in both masks is released
        // here.
        if ((released & bit) && (held & bit)) {
            keyrelease(n);
            held &= static_cast<uint8_t>(~bit);
        }
    }
}

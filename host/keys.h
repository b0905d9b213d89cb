// The buttons of one key poll, handed to the machine in the order every host uses.
#pragma once

#include <cstdint>

// Presses first, then releases, each in button order (P3 bit), so a tick that sees one key go
// down and another go up reports the press first whatever order they came in, and a key that
// went down and up within one tick is still seen pressed. Bit n of each mask is button n; held
// is what the machine has been told so far and is brought up to date.
void report_buttons(uint8_t& held, uint8_t pressed, uint8_t released);

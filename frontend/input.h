// The handheld's buttons as the program reports them (input.cpp).
#pragma once

#include <sys/time.h>

#include <cstdint>

// The buttons already reported pressed, bit n button n (kept across games).
extern uint8_t buttons;

// The host functions of the keys (host.h): the buttons and the program's keys, and a wait that
// ends early at new input.
void checkevents();
void waitforevents(timeval* time);

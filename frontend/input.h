// The handheld's buttons as the program reports them (input.cpp).
#pragma once

#include <cstdint>

// The buttons already reported pressed, bit n button n (kept across games).
extern uint8_t buttons;

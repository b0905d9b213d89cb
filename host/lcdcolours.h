// The LCD's two colours as every host shows them.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb LCD_LIT{71, 19, 120};
constexpr Rgb LCD_UNLIT{87, 137, 117};

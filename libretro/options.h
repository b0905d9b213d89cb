// The core's options: declared to the front end in the v2 form (categories, labels and
// descriptions) where it takes that, else as v0 variables; read back into plain values.
#pragma once

#include <libretro.h>

#include <cstdint>

#include "cpu.h"
#include "lcdframe.h"

namespace retro {

enum class LcdLook { ByMachine, Sharp, Smooth };

struct Options {
    Profile profile;
    int32_t rc_hz;
    int fps;     // 60 or 100
    int volume;  // percent
    const LcdPalette* palette;
    LcdLook look;
    bool dots;  // the dot look
};

// The version of the options' form that was declared: 2 or 0.
int declare_options(retro_environment_t cb);
// The options as the front end has them now; a value it does not know is the default.
Options read_options(retro_environment_t cb);

}  // namespace retro

// The SDL front end, all of it: screen, input, sound, saves and the game launch. Each part has
// its own header; the program's files include only those they use.
#pragma once

#include "input.h"
#include "launch.h"
#include "saving.h"
#include "screen.h"
#include "sound.h"

// The emulated handheld, all of it: one include for code that wants the whole core. Each part
// has its own header, to be read one at a time:
//   machine.h    the machine's constants and state (Machine, vm)
//   dataspace.h  readmem, writemem and the registers that act on access; the buttons
//   run.h        the host API: Hooks, RunRequest, stop bits, run_until, run_cpu
//   image.h      game and BIOS images; a game's start (load_game, start_game), do_vmsgame
//   reset.h      resetcpu
//   lcd.h        the LCD walk
//   lcdshade.h   the LCD's shades for a host that asks
//   firmware.h   the services games call without a BIOS
//   clock.h      the host clock and the tick's time arithmetic
//   hardware.h   the hardware profile's clocks and tone
//   regs.h       register addresses, bit names, the LCD's size, register names
// Nothing here includes SDL or allocates; the host is reached only through host.h.
#pragma once

#include "clock.h"
#include "dataspace.h"
#include "firmware.h"
#include "hardware.h"
#include "image.h"
#include "lcd.h"
#include "lcdshade.h"
#include "machine.h"
#include "optable.h"
#include "regs.h"
#include "reset.h"
#include "run.h"

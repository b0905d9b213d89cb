#pragma once

// checkevents stops the loop once this many ticks have run.
extern int null_ticks_left;

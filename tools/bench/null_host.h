#pragma once

// The null host below as hooks.host.
void install_null_host();
// checkevents stops the loop once this many ticks have run.
extern int null_ticks_left;

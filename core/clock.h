// The host clock as the core reads it (core/clock.cpp), through hooks.clock_now and
// hooks.clock_local so that tests and the headless runner can fix it.
#pragma once

#include <sys/time.h>

#include <ctime>

// By default: monotonic time, and local time (false when the host has none).
void host_clock_now(timeval* tv);
bool host_clock_local(std::tm* out);

// Broken-down time read through hooks.clock_local, falling back to 2000-01-01 00:00:00 (a
// Saturday) when the host cannot supply one.
std::tm read_local_time();

// Pure time arithmetic of one tick: moves the deadline on 10 ms and returns the time left
// from now to it, never negative.
void advance_deadline(timeval* deadline);
timeval remaining_time(const timeval& deadline, const timeval& now);

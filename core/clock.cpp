// The host clock, read through hooks.clock_now and hooks.clock_local so that tests and the
// headless runner can fix it.
#include <cstring>

#include "cpu.h"

// A monotonic clock: a wall clock set back (by hand or NTP) would otherwise stall the game
// until it caught up with a deadline left in the future.
void host_clock_now(timeval* tv) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
    } else {
        gettimeofday(tv, nullptr);
    }
}

bool host_clock_local(std::tm* out) {
    std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && localtime_r(&t, out) != nullptr;
}

std::tm read_local_time() {
    std::tm tm;
    if (hooks.clock_local(&tm)) return tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = 100;  // 2000-01-01 00:00:00
    tm.tm_mday = 1;
    tm.tm_wday = 6;
    return tm;
}

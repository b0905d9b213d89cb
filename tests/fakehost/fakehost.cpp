/*
 * Plays the host for the tests: what the machine draws, sounds, waits for and polls is logged in
 * the global host, and the time and date come from there too, so runs can be repeated exactly.
 * fake_reset_all zeroes vm, replaces host and installs these functions in hooks, so it has to come
 * before a test's own settings. The on_wait and on_checkevents callbacks let a test act during a
 * run.
 */
#include "fakehost.h"

#include <cstring>
#include <string>

#include "host.h"

FakeHost host;

void FakeHost::clear_calls() {
    pixels.clear();
    redraws = 0;
    sounds.clear();
    waits.clear();
    polls = 0;
}

void FakeHost::set_local(int year, int mon, int mday, int hour, int min, int sec, int wday) {
    std::memset(&local, 0, sizeof local);
    local.tm_year = year - 1900;
    local.tm_mon = mon - 1;
    local.tm_mday = mday;
    local.tm_hour = hour;
    local.tm_min = min;
    local.tm_sec = sec;
    local.tm_wday = wday;
    has_local = true;
}

namespace {

void fake_now(timeval* tv) {
    tv->tv_sec = static_cast<time_t>(host.now_us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(host.now_us % 1000000);
}

bool fake_local(std::tm* out) {
    if (!host.has_local) return false;
    *out = host.local;
    return true;
}

// The five functions of host.h: hooks.host while this host runs.
void vmputpixel(int x, int y, int value) {
    host.pixels.push_back({x, y, value});
    // A dot outside the picture stays in the log but is kept out of the lcd array.
    if (x >= 0 && x < LCD_W && y >= 0 && y < LCD_H)
        host.lcd[y][x] = static_cast<uint8_t>(value & 1);
}

void redrawlcd() {
    host.redraws++;
}

void sound(int value) {
    host.sounds.push_back(value);
}

void waitforevents(timeval* t) {
    // A null wait is logged as {-1, -1}.
    host.waits.push_back(t ? *t : timeval{-1, -1});
    if (host.on_wait) host.on_wait(t);
    if (host.wait_sleeps && t) host.now_us += int64_t(t->tv_sec) * 1000000 + t->tv_usec;
}

void checkevents() {
    // Counted before the callback, which therefore sees 1 on the first poll.
    host.polls++;
    if (host.on_checkevents) host.on_checkevents();
}

}  // namespace

void fake_reset_all() {
    std::memset(static_cast<void*>(&vm), 0, sizeof vm);
    // The memset has left rom null.
    vm.rom = vm.flash;
    host = FakeHost{};
    host.set_local(2025, 3, 7, 14, 5, 9, 5);
    hooks = Hooks{};
    hooks.host = {vmputpixel, redrawlcd, sound, waitforevents, checkevents, &host};
    hooks.clock_now = fake_now;
    hooks.clock_local = fake_local;
}

std::vector<std::string> fake_lcd_rows() {
    std::vector<std::string> rows;
    for (auto& line : host.lcd) {
        std::string s;
        for (uint8_t d : line) s += d ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

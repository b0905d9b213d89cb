// A host for unit tests: records every call the machine makes and drives a fake clock.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cpu.h"
#include "loadstate.h"

struct PixelCall {
    int x, y, value;
};

struct FakeHost {
    std::vector<PixelCall> pixels;   // every vmputpixel, in order
    uint8_t lcd[LCD_H][LCD_W] = {};  // last value (bit 0) drawn at each dot
    int redraws = 0;
    std::vector<int> sounds;
    std::vector<timeval> waits;  // the time handed to each waitforevents
    int polls = 0;               // checkevents calls

    // Fake clock, in microseconds since the epoch. By default a wait sleeps: it moves the
    // clock on by the time it was given.
    int64_t now_us = 1000000000LL * 1000000LL;
    bool wait_sleeps = true;
    std::tm local{};  // what hooks.clock_local reports
    bool has_local = true;

    std::function<void()> on_checkevents;   // runs inside checkevents
    std::function<void(timeval*)> on_wait;  // runs inside waitforevents

    void clear_calls();
    // Fixed local time, for reset and the file system.
    void set_local(int year, int mon, int mday, int hour, int min, int sec, int wday = 0);
};

extern FakeHost host;

// Zero the machine, reset the fake host and point the core's clock at it.
void fake_reset_all();
// Lit dots as a 40-line picture of '#' and '.', for readable failures.
std::vector<std::string> fake_lcd_rows();

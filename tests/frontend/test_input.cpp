// Keys into the button port, and the wait between ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "cpu.h"
#include "dingoo.h"
#include "host.h"

// keypress(int) and keyrelease(int) are wrapped at link time (by their mangled names): record
// the order, then do the real thing.
std::vector<std::string> port_calls;
extern "C" {
void __real__Z8keypressi(int n);
void __real__Z10keyreleasei(int n);
void __wrap__Z8keypressi(int n) {
    port_calls.push_back("press " + std::to_string(n));
    __real__Z8keypressi(n);
}
void __wrap__Z10keyreleasei(int n) {
    port_calls.push_back("release " + std::to_string(n));
    __real__Z10keyreleasei(n);
}
}

namespace {

// The library's key-state array is plain writable memory: set it as the driver would.
Uint8* keys() {
    return SDL_GetKeyState(nullptr);
}

class Keys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        int n = 0;
        SDL_GetKeyState(&n);
        std::memset(keys(), 0, n);
        buttons = 0;
        vm.salir = 0;
        sfrset(reg::P3, 0xFF);
        sfrset(reg::P3INT, 0x04);
        port_calls.clear();
    }
    // One tick's key read; returns the port calls it made.
    static std::vector<std::string> tick() {
        port_calls.clear();
        checkevents();
        return port_calls;
    }
    using Calls = std::vector<std::string>;
};

TEST_F(Keys, EachKeyDrivesItsButton) {
    const struct {
        SDLKey key;
        int button;
    } map[] = {{SDLK_UP, 0},    {SDLK_DOWN, 1}, {SDLK_LEFT, 2},   {SDLK_RIGHT, 3},
               {SDLK_LCTRL, 4}, {SDLK_LALT, 5}, {SDLK_ESCAPE, 6}, {SDLK_RETURN, 7}};
    for (const auto& m : map) {
        const std::string b = std::to_string(m.button);
        keys()[m.key] = 1;
        EXPECT_EQ(tick(), Calls{"press " + b}) << m.key;
        EXPECT_EQ(sfrget(reg::P3), 0xFF & ~(1 << m.button)) << m.key;
        keys()[m.key] = 0;
        EXPECT_EQ(tick(), Calls{"release " + b}) << m.key;
        EXPECT_EQ(sfrget(reg::P3), 0xFF) << m.key;
    }
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(vm.salir, 0);
}

TEST_F(Keys, ChangesRaiseThePortRequestWhenAskedFor) {
    keys()[SDLK_LEFT] = 1;
    checkevents();
    EXPECT_EQ(sfrget(reg::P3), 0xFB);
    EXPECT_EQ(sfrget(reg::P3INT), 0x06);
    sfrset(reg::P3INT, 0x04);  // the game takes the request
    keys()[SDLK_LEFT] = 0;
    checkevents();
    EXPECT_EQ(sfrget(reg::P3), 0xFF);
    EXPECT_EQ(sfrget(reg::P3INT), 0x06);

    sfrset(reg::P3INT, 0x00);
    keys()[SDLK_RIGHT] = 1;
    checkevents();
    EXPECT_EQ(sfrget(reg::P3), 0xF7);
    EXPECT_EQ(sfrget(reg::P3INT), 0x00);
}

TEST_F(Keys, HeldKeyIsReportedOnce) {
    keys()[SDLK_UP] = 1;
    EXPECT_EQ(tick(), Calls{"press 0"});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tick(), Calls{});
    keys()[SDLK_UP] = 0;
    EXPECT_EQ(tick(), Calls{"release 0"});
    EXPECT_EQ(tick(), Calls{});
}

TEST_F(Keys, TapBetweenTicksIsNotSeen) {
    keys()[SDLK_RETURN] = 1;
    keys()[SDLK_RETURN] = 0;
    EXPECT_EQ(tick(), Calls{});
    EXPECT_EQ(sfrget(reg::P3), 0xFF);
    EXPECT_EQ(sfrget(reg::P3INT), 0x04);
}

TEST_F(Keys, PressesComeBeforeReleasesWithinATick) {
    keys()[SDLK_UP] = 1;  // released below; earlier in the table than the key pressed
    keys()[SDLK_LALT] = 1;
    EXPECT_EQ(tick(), (Calls{"press 0", "press 5"}));
    keys()[SDLK_UP] = 0;
    keys()[SDLK_ESCAPE] = 1;
    keys()[SDLK_LALT] = 0;
    keys()[SDLK_DOWN] = 1;
    EXPECT_EQ(tick(), (Calls{"press 1", "press 6", "release 0", "release 5"}));
    EXPECT_EQ(sfrget(reg::P3), 0xFF & ~0x02 & ~0x40);
}

// Seen after the tick's key read, before the next run call.
TEST_F(Keys, QuitKeySetsTheStopFlagAtEveryTick) {
    keys()[SDLK_TAB] = 1;
    EXPECT_EQ(tick(), Calls{});
    between_ticks();
    EXPECT_EQ(vm.salir, 1);
    vm.salir = 0;
    checkevents();
    between_ticks();
    EXPECT_EQ(vm.salir, 1);
    EXPECT_EQ(sfrget(reg::P3), 0xFF);
}

TEST_F(Keys, HeldAcrossGamesIsNotReportedAgain) {
    keys()[SDLK_LCTRL] = 1;
    EXPECT_EQ(tick(), Calls{"press 4"});
    sfrset(reg::P3, 0xFF);  // the next game's reset
    EXPECT_EQ(tick(), Calls{});
    keys()[SDLK_LCTRL] = 0;
    EXPECT_EQ(tick(), Calls{"release 4"});
}

// The wait. Only lower bounds are exact; the upper bounds are loose so a busy machine passes.
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int queued() {
    SDL_Event e[8];
    SDL_PumpEvents();
    return SDL_PeepEvents(e, 8, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

void push_user_event() {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
}

class Wait : public Keys {
  protected:
    void TearDown() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
};

TEST_F(Wait, ZeroTimeReturnsAtOnce) {
    const auto t = Clock::now();
    for (int i = 0; i < 200; ++i) {
        timeval tv{0, 0};
        waitforevents(&tv);
    }
    EXPECT_LT(ms_since(t), 100.0) << "200 zero waits must not sleep";
}

TEST_F(Wait, WaitsTheTimeWithoutInput) {
    const auto t = Clock::now();
    timeval tv{0, 10000};
    waitforevents(&tv);
    const double ms = ms_since(t);
    EXPECT_GE(ms, 10.0);
    EXPECT_LT(ms, 2000.0);
}

TEST_F(Wait, EventsQueuedBeforeTheCallDoNotEndIt) {
    push_user_event();
    const auto t = Clock::now();
    timeval tv{0, 30000};
    waitforevents(&tv);
    EXPECT_GE(ms_since(t), 30.0);
    EXPECT_EQ(queued(), 1) << "the wait takes no event";
}

TEST_F(Wait, NewEventEndsItEarlyAndStaysQueued) {
    for (bool limit : {true, false}) {
        timeval tv{5, 0};
        std::thread later([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            push_user_event();
        });
        const auto t = Clock::now();
        waitforevents(limit ? &tv : nullptr);
        const double ms = ms_since(t);
        later.join();
        EXPECT_GE(ms, 15.0) << limit;
        EXPECT_LT(ms, 2500.0) << limit;
        EXPECT_EQ(queued(), limit ? 1 : 2) << "the wait takes no event";
    }
}

// A game takes no events, so the library's queue fills and it drops what comes next; the key
// that goes down then still shows in the key-state array and must end the wait.
TEST_F(Wait, KeyEndsItEarlyWhenTheQueueIsFull) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    int pushed = 0;
    while (SDL_PushEvent(&e) == 0 && pushed < 1000) ++pushed;
    ASSERT_LT(pushed, 1000) << "the queue never filled";
    ASSERT_EQ(SDL_PushEvent(&e), -1);

    keys()[SDLK_UP] = 1;  // down before the call: old news
    timeval tv{0, 30000};
    auto t = Clock::now();
    waitforevents(&tv);
    EXPECT_GE(ms_since(t), 30.0);

    for (int down : {1, 0}) {  // a press, then its release
        timeval five{5, 0};
        // Timed from before the thread starts: its 20 ms may begin well before it returns.
        t = Clock::now();
        std::thread later([down] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            keys()[SDLK_LEFT] = static_cast<Uint8>(down);
        });
        waitforevents(&five);
        const double ms = ms_since(t);
        later.join();
        EXPECT_GE(ms, 15.0) << down;
        EXPECT_LT(ms, 2500.0) << down;
    }
}

}  // namespace

namespace {

int64_t us(const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

// Space held: the tick's time is not waited for but skipped on the loop's clock, so the game
// runs ahead and does not wait to catch up once it is let go.
TEST_F(Wait, FastForwardSkipsTheTimeOnTheLoopsClock) {
    keys()[SDLK_SPACE] = 1;
    timeval a, b;
    control::now(&a);
    const auto t = Clock::now();
    for (int i = 0; i < 100; ++i) {
        timeval tv{0, 10000};
        waitforevents(&tv);
    }
    EXPECT_LT(ms_since(t), 500.0) << "100 ticks of 10 ms, none waited for";
    control::now(&b);
    EXPECT_GE(us(b) - us(a), 1000000) << "the clock moved on by the skipped second";
    keys()[SDLK_SPACE] = 0;
    control::update_sound();
    EXPECT_FALSE(sound_silenced.load());
}

// Keys the program keeps for itself reach the game as nothing at all.
TEST_F(Keys, ProgramKeysAreNotButtons) {
    for (SDLKey k : {SDLK_p, SDLK_SPACE, SDLK_m, SDLK_PLUS, SDLK_MINUS, SDLK_F5, SDLK_F9, SDLK_F11,
                     SDLK_F12}) {
        keys()[k] = 1;
        EXPECT_EQ(tick(), Calls{}) << SDL_GetKeyName(k);
        keys()[k] = 0;
        EXPECT_EQ(tick(), Calls{}) << SDL_GetKeyName(k);
    }
    EXPECT_EQ(vm.salir, 0);
    EXPECT_EQ(sfrget(reg::P3), 0xFF);
}

}  // namespace

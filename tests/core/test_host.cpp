// The host is data: the null host answers until one is put in hooks.host, and the machine runs
// the same whoever answers.
#include "test_run_support.h"

using namespace runtest;

namespace {

TEST(Host, TheNullHostAnswersUntilAHostIsPutInPlace) {
    EXPECT_EQ(Hooks{}.host.checkevents, NULL_HOST.checkevents);
    start_busy();
    const Host fake = hooks.host;
    EXPECT_EQ(fake.data, &host);  // the fake host finds itself through its data
    const std::vector<uint8_t> start = snapshot_bytes();
    hooks.host = NULL_HOST;
    run_ticks(30);
    EXPECT_TRUE(host.pixels.empty());
    EXPECT_EQ(host.redraws, 0);
    EXPECT_TRUE(host.sounds.empty());
    EXPECT_EQ(host.polls, 0);
    const std::vector<uint8_t> unheard = snapshot_bytes();

    // The same run with the fake host in place: the machine is the same, the calls arrive.
    ASSERT_EQ(load_snapshot(start.data(), start.size()).fault, SnapshotFault::NONE);
    hooks.host = fake;
    host.on_checkevents = nullptr;  // no keys in either run
    run_ticks(30);
    EXPECT_FALSE(host.pixels.empty());
    EXPECT_GT(host.redraws, 0);
    EXPECT_FALSE(host.sounds.empty());
    EXPECT_EQ(host.polls, 30);
    EXPECT_TRUE(snapshot_bytes() == unheard);
}

}  // namespace

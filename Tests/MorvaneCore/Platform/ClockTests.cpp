/*
 * Checks that the shared system clock reads wall time and that a hand-driven clock changes only
 * through its own calls.
 */
#include "MorvaneCore/Platform/Clock.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono;

TEST(ClockTests, SystemClockFollowsTheWallClock) {
    const Clock& clock = Clock::system();
    EXPECT_EQ(&clock, &Clock::system());
    const auto before = system_clock::now();
    const auto now = clock.now();
    const auto after = system_clock::now();
    // Bracketing the reading between two direct ones needs no tolerance, but assumes nobody sets
    // the wall clock back in between.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(ClockTests, ManualClockMovesOnlyWhenTold) {
    const Clock::TimePoint start = sys_days{2024y / 3 / 1} + 9h;
    ManualClock clock(start);
    const Clock& asClock = clock;
    EXPECT_EQ(asClock.now(), start);
    EXPECT_EQ(asClock.now(), start);
    clock.advance(90s);
    EXPECT_EQ(asClock.now(), start + 90s);
    clock.advance(-30s);
    EXPECT_EQ(asClock.now(), start + 60s);
    clock.set(Clock::TimePoint{});
    EXPECT_EQ(asClock.now(), Clock::TimePoint{});
    // A default-made clock starts at the epoch.
    EXPECT_EQ(ManualClock().now(), Clock::TimePoint{});
}

} // namespace
} // namespace morvane

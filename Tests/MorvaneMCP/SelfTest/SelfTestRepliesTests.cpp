#include "MorvaneMCP/SelfTest/detail/SelfTestReplies.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(SelfTestRepliesTests, LatencyIsRoundedToTheNearestMillisecondAndAtLeastOne) {
    struct Case {
        std::chrono::microseconds elapsed;
        std::int64_t minimum;
        std::int64_t maximum;
    };
    // Time passes between taking the start and reading the clock, so each case allows the little
    // that can add; none allows the value that truncation or a missing floor would give.
    const Case cases[] = {
        {0us, 1, 1},    // under a millisecond: 1, not 0
        {2700us, 3, 4}, // rounded, not truncated to 2
        {60'000'000us, 60000, 60001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        const std::int64_t latency =
            SelfTestReplies::latencySince(std::chrono::steady_clock::now() - c.elapsed);
        EXPECT_GE(latency, c.minimum);
        EXPECT_LE(latency, c.maximum);
    }
}

} // namespace
} // namespace morvane

/*
 * Drives a spring through single steps, clamped inputs, near-overshoots, long random runs and a
 * snap. Each test starts from a position and velocity, calls step or snap on it, then reads both
 * fields back, since one step's result is the next one's start. Steps are compared with fixed
 * numbers, or with a second spring given the inputs that the clamps should produce.
 */
#include "MorvaneCore/Scroll/CriticallyDampedSpring.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(CriticallyDampedSpring, OneStepFromRest) {
    struct Case {
        std::string name;
        CriticallyDampedSpring start;
        double target, dt, smoothTime, maxSpeed;
        CriticallyDampedSpring expected;
    };
    // The cap is maxSpeed × smoothTime. In the first case it is 850 × 0.14 = 119, more than the
    // 100 points to go, so it has no effect; the third has 416 for a distance of 40.
    const std::vector<Case> cases = {
        {"a 60 Hz frame toward a near target",
         {0, 0},
         100,
         1.0 / 60,
         0.14,
         850,
         {2.422293707723398, 268.0706216820785}},
        // maxSpeed × smoothTime = 20 points: the step works toward 20, not toward 1000.
        {"the distance is capped", {0, 0}, 1000, 1.0 / 30, 0.2, 100, {0.8924983846989534, 47.76875403825261}},
        {"moving away from a target below",
         {50, -30},
         10,
         1.0 / 60,
         0.26,
         1600,
         {49.25822329232912, -57.70793126214247}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CriticallyDampedSpring spring = c.start;
        const double returned = spring.step(c.target, c.dt, c.smoothTime, c.maxSpeed);
        EXPECT_DOUBLE_EQ(spring.position, c.expected.position);
        EXPECT_DOUBLE_EQ(spring.velocity, c.expected.velocity);
        EXPECT_EQ(returned, spring.position);
    }
}

// The time step is held between 1/240 and 1/15 of a second, with not a number counting as 1/240,
// and the smooth time is at least 0.05.
TEST(CriticallyDampedSpring, TimeStepAndSmoothTimeAreClamped) {
    struct Case {
        std::string name;
        double dt, smoothTime;
        double sameAsDt, sameAsSmoothTime;
    };
    const std::vector<Case> cases = {
        {"zero step", 0, 0.2, 1.0 / 240, 0.2},
        {"negative step", -3, 0.2, 1.0 / 240, 0.2},
        {"step that is not a number", nan, 0.2, 1.0 / 240, 0.2},
        {"a long gap", 2, 0.2, 1.0 / 15, 0.2},
        {"infinite gap", infinity, 0.2, 1.0 / 15, 0.2},
        {"tiny smooth time", 1.0 / 60, 0.001, 1.0 / 60, 0.05},
        {"negative smooth time", 1.0 / 60, -1, 1.0 / 60, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CriticallyDampedSpring clamped{3, 40};
        CriticallyDampedSpring reference{3, 40};
        clamped.step(500, c.dt, c.smoothTime, 2000);
        reference.step(500, c.sameAsDt, c.sameAsSmoothTime, 2000);
        EXPECT_EQ(clamped, reference);
        // Without this, two steps that both did nothing would pass as equal.
        EXPECT_NE(clamped, (CriticallyDampedSpring{3, 40}));
    }
}

TEST(CriticallyDampedSpring, StepThatWouldPassTheTargetLandsOnIt) {
    struct Case {
        std::string name;
        CriticallyDampedSpring start;
        double target;
    };
    // At 500 points a second one frame covers about 8 points, but only 0.1 is left to the target.
    // The landing must be exact and must stop the spring, or it would drift off again.
    const std::vector<Case> cases = {
        {"rushing up to a target above", {99.9, 500}, 100},
        {"rushing down to a target below", {-20, -900}, -21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CriticallyDampedSpring spring = c.start;
        EXPECT_EQ(spring.step(c.target, 1.0 / 60, 0.14, 850), c.target);
        EXPECT_EQ(spring.velocity, 0);
    }
}

TEST(CriticallyDampedSpring, NeverPassesItsTargetOverALongRun) {
    std::mt19937 random(60);
    // Frames of 0 to 0.1 seconds fall on both sides of the two time step clamps.
    std::uniform_real_distribution<double> frame(0, 0.1);
    for (const double target : {1200.0, -350.0}) {
        SCOPED_TRACE(target);
        CriticallyDampedSpring spring;
        double previous = 0;
        for (int i = 0; i < 2000; ++i) {
            spring.step(target, frame(random), 0.26, 1600);
            // The run starts at 0, so absolute values serve both the positive and the negative
            // target: growing means getting nearer.
            ASSERT_LE(std::abs(spring.position), std::abs(target)) << "step " << i;
            ASSERT_GE(std::abs(spring.position), std::abs(previous)) << "step " << i;
            previous = spring.position;
        }
        EXPECT_NEAR(spring.position, target, 1e-6);
    }
}

TEST(CriticallyDampedSpring, SnapRestsAtTheNewPosition) {
    CriticallyDampedSpring spring{12, 300};
    spring.snap(-4.5);
    EXPECT_EQ(spring, (CriticallyDampedSpring{-4.5, 0}));
}

} // namespace
} // namespace morvane

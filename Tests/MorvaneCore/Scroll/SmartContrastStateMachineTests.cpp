#include "MorvaneCore/Scroll/SmartContrastStateMachine.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace morvane {

inline void PrintTo(const SmartContrastDecision& decision, std::ostream* out) {
    *out << "{" << (decision.useDarkInk ? "dark" : "light") << " ink, scrim "
         << decision.protectiveScrimOpacity << ", shadow " << decision.textShadowStrength << ", luminance "
         << decision.measuredLuminance << ", deviation " << decision.measuredVariance << "}";
}

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Thresholds used throughout: dark ink from 0.6 up, light ink from 0.4 down, busy above 0.1.
SmartContrastStateMachine machine(std::int64_t confirmations) {
    return SmartContrastStateMachine(0.6, 0.4, confirmations, 0.1);
}

// The ink must match exactly; the other four values come from floating-point arithmetic and may
// differ by rounding.
void expectDecision(const SmartContrastDecision& actual, const SmartContrastDecision& expected) {
    EXPECT_EQ(actual.useDarkInk, expected.useDarkInk);
    EXPECT_NEAR(actual.protectiveScrimOpacity, expected.protectiveScrimOpacity, 1e-12);
    EXPECT_NEAR(actual.textShadowStrength, expected.textShadowStrength, 1e-12);
    EXPECT_NEAR(actual.measuredLuminance, expected.measuredLuminance, 1e-12);
    EXPECT_NEAR(actual.measuredVariance, expected.measuredVariance, 1e-12);
}

// The mean is held to 0 to 1 and the deviation to 0 to 0.5, the largest deviation that values
// between 0 and 1 can have.
TEST(SmartContrastRegionSample, ConstructorClampsBothValues) {
    struct Case {
        std::string name;
        double mean, deviation;
        double expectedMean, expectedDeviation;
    };
    const std::vector<Case> cases = {
        {"in range", 0.42, 0.2, 0.42, 0.2},
        {"below range", -0.2, -0.1, 0, 0},
        {"above range", 1.7, 0.9, 1, 0.5},
        {"at the bounds", 1, 0.5, 1, 0.5},
        {"negative zero", -0.0, -0.0, 0, 0},
        {"infinities", infinity, -infinity, 1, 0},
        {"not a number is the lower bound", nan, nan, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartContrastRegionSample sample(c.mean, c.deviation);
        EXPECT_EQ(sample.meanLuminance(), c.expectedMean);
        EXPECT_EQ(sample.luminanceStdDev(), c.expectedDeviation);
        // Negative zero compares equal to 0, so the checks above would let it through; only the
        // sign bit shows it.
        EXPECT_FALSE(std::signbit(sample.meanLuminance()));
        EXPECT_FALSE(std::signbit(sample.luminanceStdDev()));
    }
}

TEST(SmartContrastStateMachine, StartsAndResetsToLightOnDarkKeepingItsThresholds) {
    const SmartContrastDecision& initial = SmartContrastDecision::defaultLightOnDark;
    expectDecision(initial, {false, 0, 0.45, 0.25, 0.05});

    SmartContrastStateMachine contrast(0.7, 0.3, 3, 0.12);
    EXPECT_EQ(contrast.currentDecision(), initial);
    EXPECT_EQ(contrast.confirmationSamplesRequired(), 3);

    // Turn dark, build up a scrim and a pending count toward light ink.
    for (int i = 0; i < 3; ++i) {
        // The third sample at or above 0.7 turns the ink dark, and the deviation of 0.4 builds up
        // the scrim.
        contrast.evaluate(SmartContrastRegionSample(0.9, 0.4), 0);
    }
    // Two samples below 0.3 leave the count one short of turning the ink back to light, so the
    // reset has a pending count to clear.
    contrast.evaluate(SmartContrastRegionSample(0.2, 0.4), 0);
    contrast.evaluate(SmartContrastRegionSample(0.2, 0.4), 0);
    // These two checks make sure that there is a state to undo; without them the test could pass
    // on a machine that had never changed.
    ASSERT_TRUE(contrast.currentDecision().useDarkInk);
    ASSERT_GT(contrast.currentDecision().protectiveScrimOpacity, 0.1);

    contrast.reset();
    EXPECT_EQ(contrast.currentDecision(), initial);
    EXPECT_EQ(contrast.switchToDarkInkThreshold(), 0.7);
    EXPECT_EQ(contrast.switchToLightInkThreshold(), 0.3);
    EXPECT_EQ(contrast.confirmationSamplesRequired(), 3);
    EXPECT_EQ(contrast.busySceneStdDevThreshold(), 0.12);
    EXPECT_EQ(contrast, SmartContrastStateMachine(0.7, 0.3, 3, 0.12));

    // The smoothed scrim restarts from 0 and the pending count from nothing.
    const auto first = contrast.evaluate(SmartContrastRegionSample(0.53, 0), 0);
    // 35% of the 0.238 wanted at 0.53. A scrim left over from before the reset would make this
    // larger.
    EXPECT_NEAR(first.protectiveScrimOpacity, 0.0833, 1e-12);
    contrast.evaluate(SmartContrastRegionSample(0.9, 0), 0);
    // This is the second sample in a row above 0.7, and three are needed.
    EXPECT_FALSE(contrast.evaluate(SmartContrastRegionSample(0.9, 0), 0).useDarkInk);
}

// One sample of a sequence: the background's mean luminance, the overlay's opacity, and the ink
// expected after it.
struct Step {
    double luminance;
    double opacity;
    bool expectDarkInk;
};

TEST(SmartContrastStateMachine, InkFlipsOnTheNthConsecutiveSampleBeyondTheOppositeThreshold) {
    struct Case {
        std::string name;
        std::int64_t confirmations;
        std::vector<Step> steps;
    };
    constexpr bool dark = true;
    constexpr bool light = false;
    const std::vector<Case> cases = {
        {"three confirmations", 3, {{0.9, 0, light}, {0.9, 0, light}, {0.9, 0, dark}}},
        {"a sample back inside restarts the count",
         3,
         {{0.9, 0, light},
          {0.9, 0, light},
          {0.5, 0, light},
          {0.9, 0, light},
          {0.9, 0, light},
          {0.9, 0, dark}}},
        {"exactly at the dark-ink threshold counts", 1, {{0.6, 0, dark}}},
        {"exactly at the light-ink threshold counts", 1, {{0.6, 0, dark}, {0.4, 0, light}}},
        {"just inside either threshold does not count",
         1,
         {{0.5999999, 0, light}, {0.6, 0, dark}, {0.4000001, 0, dark}}},
        {"dark to light needs the confirmations too",
         2,
         {{0.9, 0, light}, {0.9, 0, dark}, {0.1, 0, dark}, {0.5, 0, dark}, {0.1, 0, dark}, {0.1, 0, light}}},
        {"the band between the thresholds never changes the ink",
         1,
         {{0.45, 0, light}, {0.55, 0, light}, {0.7, 0, dark}, {0.55, 0, dark}, {0.45, 0, dark}}},
        {"zero confirmations behave as one", 0, {{0.9, 0, dark}, {0.1, 0, light}}},
        {"negative confirmations behave as one", -4, {{0.9, 0, dark}, {0.1, 0, light}}},
        {"luminance is scaled by the transparency before the test",
         1,
         // 0.8 × (1 − 0.3) = 0.56 lies below 0.6; 0.9 × 0.7 = 0.63 does not.
         {{0.8, 0.3, light}, {0.9, 0.3, dark}}},
        {"an opaque background forces light ink and clears the count",
         3,
         {{0.9, 0, light},
          {0.9, 0, light},
          {0.9, 0.65, light},
          {0.9, 0, light},
          {0.9, 0, light},
          {0.9, 0, dark}}},
        {"an opaque background turns dark ink light at once",
         1,
         {{0.9, 0, dark}, {0.9, 0.8, light}, {0.9, 0, dark}}},
        {"an opacity that is not a number counts as 0", 1, {{0.9, nan, dark}, {0.1, nan, light}}},
        // Below 0 the background would show through more than fully: L = M × (1 − o) grows past 1,
        // to infinity at −∞, and no later sample could bring the ink back.
        {"an opacity below 0 counts as 0",
         1,
         {{0.9, -infinity, dark}, {0.1, -infinity, light}, {0.9, -1.3e308, dark}, {0.1, -0.5, light}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmartContrastStateMachine contrast = machine(c.confirmations);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const Step& step = c.steps[i];
            const auto decision =
                contrast.evaluate(SmartContrastRegionSample(step.luminance, 0), step.opacity);
            EXPECT_EQ(decision.useDarkInk, step.expectDarkInk);
            EXPECT_EQ(contrast.currentDecision(), decision);
        }
    }
}

TEST(SmartContrastStateMachine, ThresholdsAreNotReordered) {
    // A dark-ink threshold below the light-ink one: every sample in between is beyond both.
    SmartContrastStateMachine contrast(0.3, 0.5, 1, 0.1);
    // 0.4 is at or above 0.3 and also at or below 0.5. With one confirmation each sample is
    // therefore enough to turn the ink, and it alternates. Swapping the thresholds into order
    // would leave it light throughout.
    std::vector<bool> inks;
    for (int i = 0; i < 4; ++i) {
        inks.push_back(contrast.evaluate(SmartContrastRegionSample(0.4, 0), 0).useDarkInk);
    }
    EXPECT_EQ(inks, (std::vector<bool>{true, false, true, false}));
}

TEST(SmartContrastStateMachine, OpaqueBackgroundGivesLightInkAndTheUnscaledSample) {
    for (const double opacity : {0.65, 0.9, 1.0, 1.7, infinity}) {
        SCOPED_TRACE(opacity);
        SmartContrastStateMachine contrast = machine(1);
        contrast.evaluate(SmartContrastRegionSample(0.9, 0.5), 0);
        ASSERT_TRUE(contrast.currentDecision().useDarkInk);
        const auto decision = contrast.evaluate(SmartContrastRegionSample(0.9, 0.4), opacity);
        expectDecision(decision, {false, 0, 0.2, 0.9, 0.4});
        // The smoothed scrim was cleared: the next sample starts from 0 again.
        EXPECT_NEAR(contrast.evaluate(SmartContrastRegionSample(0.53, 0), 0).protectiveScrimOpacity, 0.0833,
                    1e-12);
    }
}

TEST(SmartContrastStateMachine, FirstSampleScrimAndShadow) {
    struct Case {
        std::string name;
        double mean, deviation, opacity;
        SmartContrastDecision expected;
    };
    // The scrim wanted is the larger of mid-grey closeness and busyness, at most 0.3, faded by 1 -
    // opacity / 0.65. Mild busyness: (0.14 - 0.1) / 0.2 × 0.28 = 0.056. The shadow fits 0.45 + 1.4
    // × the scaled deviation, at most 0.95: a deviation of 0.14 gives 0.646. From an opacity of
    // 0.45 it is a flat 0.28.
    const std::vector<Case> cases = {
        {"mid-grey at its centre wants 0.238, the first sample gives 35% of it",
         0.53,
         0,
         0,
         {false, 0.0833, 0.45, 0.53, 0}},
        {"half-way to the edge of mid-grey", 0.6, 0, 0, {true, 0.35 * 0.119, 0.45, 0.6, 0}},
        {"mid-grey with busyness above the closeness", 0.6, 0.3, 0, {true, 0.35 * 0.28, 0.87, 0.6, 0.3}},
        {"a calm background outside mid-grey wants none", 0.8, 0.1, 0, {true, 0, 0.59, 0.8, 0.1}},
        {"mild busyness", 0.9, 0.14, 0, {true, 0.35 * 0.056, 0.646, 0.9, 0.14}},
        {"heavy busyness caps the scrim at 0.3", 0.9, 0.5, 0, {true, 0.35 * 0.3, 0.95, 0.9, 0.5}},
        {"just below opaque: a very small scrim that is kept",
         1,
         0.5,
         0.64,
         {false, 0.35 * (1 - 0.64 / 0.65) * 0.112, 0.28, 0.36, 0.18}},
        // A fade factor of 0.0000015 leaves a wanted scrim of 0.00000016: not exactly 0, so kept.
        {"just short of opaque: the smallest scrim is kept",
         1,
         0.5,
         0.649999,
         {false, 0.35 * (1 - 0.649999 / 0.65) * ((0.5 * (1 - 0.649999) - 0.1) / 0.2 * 0.28), 0.28,
          1 - 0.649999, 0.5 * (1 - 0.649999)}},
        {"shadow capped at 0.95", 0.5, 0.5, 0.2, {false, 0.35 * (1 - 0.2 / 0.65) * 0.3, 0.95, 0.4, 0.4}},
        {"shadow below the opacity of 0.45", 0.2, 0.05, 0.44, {false, 0, 0.4892, 0.112, 0.028}},
        {"shadow from the opacity of 0.45", 0.2, 0.05, 0.45, {false, 0, 0.28, 0.11, 0.0275}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The smoothed scrim starts at 0, so each expected scrim is 35% of the one wanted. With
        // one confirmation a single sample can also turn the ink.
        SmartContrastStateMachine contrast = machine(1);
        expectDecision(contrast.evaluate(SmartContrastRegionSample(c.mean, c.deviation), c.opacity),
                       c.expected);
    }
}

// An opacity outside 0 to 1 behaves exactly as the nearer end of the range, and leaves nothing in
// the machine that spoils later samples: carried into the smoothed scrim, a value that is not finite
// would stay there until a reset or an opaque sample.
TEST(SmartContrastStateMachine, OpacityOutsideItsRangeLeavesLaterScrimsIntact) {
    struct Step {
        double mean, deviation, opacity;
        double behavesAs; // the opacity in range that gives the same decision and state
    };
    struct Case {
        std::string name;
        SmartContrastStateMachine contrast;
        std::vector<Step> steps;
    };
    const SmartContrastStateMachine twoConfirmations(0.62, 0.38, 2, 0.1);
    const std::vector<Case> cases = {
        {"not a number counts as 0", machine(1), {{0.53, 0, nan, 0}, {0.53, 0, 0, 0}}},
        {"−∞ once",
         twoConfirmations,
         {{0.5, 0.1, 0.2, 0.2},
          {0.2, 0, -infinity, 0},
          {0.5, 0.1, 0.2, 0.2},
          {0.5, 0.1, 0.2, 0.2},
          {0.5, 0.1, 0.2, 0.2}}},
        {"a finite opacity whose fade 1 − o / 0.65 overflows",
         twoConfirmations,
         {{0.5, 0.1, 0.2, 0.2}, {0.2, 0, -1.3e308, 0}, {0.5, 0.1, 0.2, 0.2}, {0.5, 0.1, 0.2, 0.2}}},
        {"just below 0", machine(1), {{0.53, 0, -1e-9, 0}, {0.53, 0.3, 0, 0}}},
        {"above 1 and +∞ are opaque",
         machine(1),
         {{0.53, 0, 0, 0}, {0.9, 0.4, 1.7, 1}, {0.53, 0, 0, 0}, {0.9, 0.4, infinity, 1}, {0.53, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmartContrastStateMachine contrast = c.contrast;
        SmartContrastStateMachine reference = c.contrast;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const Step& step = c.steps[i];
            const SmartContrastRegionSample sample(step.mean, step.deviation);
            const SmartContrastDecision decision = contrast.evaluate(sample, step.opacity);
            EXPECT_EQ(decision, reference.evaluate(sample, step.behavesAs));
            EXPECT_TRUE(contrast == reference) << "the machine's state, the smoothed scrim included";
            EXPECT_TRUE(std::isfinite(decision.protectiveScrimOpacity));
            EXPECT_TRUE(std::isfinite(decision.measuredLuminance));
        }
    }

    // Not a number, with the figures worked out by hand.
    SmartContrastStateMachine contrast = machine(1);
    const SmartContrastRegionSample midGrey(0.53, 0);
    expectDecision(contrast.evaluate(midGrey, nan), {false, 0.0833, 0.45, 0.53, 0});
    const double expected = 0.0833 + (0.238 - 0.0833) * 0.35;
    EXPECT_NEAR(contrast.evaluate(midGrey, 0).protectiveScrimOpacity, expected, 1e-12);
}

TEST(SmartContrastStateMachine, ScrimSmoothsTowardItsWantAndSnapsToZeroOnlyWhenNoneIsWanted) {
    SmartContrastStateMachine contrast = machine(1);
    const SmartContrastRegionSample midGrey(0.53, 0);
    // Rising toward 0.238 by 35% of the gap per sample.
    double expected = 0;
    for (int i = 0; i < 12; ++i) {
        // The same recurrence as the machine's, run alongside it. After 12 samples it stands at
        // about 0.2367, close to the 0.238 wanted.
        expected += (0.238 - expected) * 0.35;
        EXPECT_NEAR(contrast.evaluate(midGrey, 0).protectiveScrimOpacity, expected, 1e-12);
    }
    // A dark calm background wants none: the scrim decays by 35% per sample and, once below 0.015,
    // drops to 0.
    std::vector<double> decay;
    // The limit of 40 ends the loop even if the scrim never reaches 0; the check on the last value
    // then fails.
    while (decay.size() < 40 && (decay.empty() || decay.back() > 0)) {
        decay.push_back(contrast.evaluate(SmartContrastRegionSample(0.1, 0), 0).protectiveScrimOpacity);
    }
    // At least three entries keep the index size() - 2 valid and leave some real decay to look at.
    ASSERT_GE(decay.size(), 3u);
    ASSERT_EQ(decay.back(), 0);
    for (std::size_t i = 0; i + 1 < decay.size(); ++i) {
        EXPECT_GE(decay[i], 0.015) << "sample " << i;
    }
    // The last value before the drop has decayed size() - 1 times. From about 0.2367 that is six
    // times, giving about 0.0178.
    EXPECT_NEAR(decay[decay.size() - 2], expected * std::pow(0.65, decay.size() - 1), 1e-12);
    // One more decay gives about 0.0116, below 0.015, so the drop to 0 did not come a sample too
    // early.
    EXPECT_LT(decay[decay.size() - 2] * 0.65, 0.015);

    // While a small scrim is wanted, a value below 0.015 stays.
    SmartContrastStateMachine faint = machine(1);
    const SmartContrastRegionSample busy(1, 0.5);
    double small = 0;
    // After 80 samples the remaining gap, 0.65 to the power of 80, is negligible, so the scrim has
    // settled on the one wanted.
    for (int i = 0; i < 80; ++i) {
        small = faint.evaluate(busy, 0.64).protectiveScrimOpacity;
    }
    EXPECT_GT(small, 0);
    EXPECT_LT(small, 0.015);
    // About 0.0017, far below 0.015. It is kept because the scrim wanted is not 0.
    EXPECT_NEAR(small, (1 - 0.64 / 0.65) * 0.112, 1e-9);
}

// 60 samples a second behind a video whose brightness jumps across the dark-ink threshold but never
// stays beyond it for three samples running: the ink must never flip, while the scrim still follows.
TEST(SmartContrastStateMachineScenario, FlickeringBackgroundDoesNotFlipTheInk) {
    SmartContrastStateMachine contrast = machine(3);
    // Scaled by 0.9 these are 0.765, 0.18, 0.81, 0.855 and 0.27. The longest run at or above 0.6
    // is two, also where the pattern wraps round from 0.3 to 0.85.
    const double pattern[] = {0.85, 0.2, 0.9, 0.95, 0.3};
    for (int frame = 0; frame < 60 * 10; ++frame) {
        const double mean = pattern[frame % 5];
        const auto decision = contrast.evaluate(SmartContrastRegionSample(mean, 0.2), 0.1);
        ASSERT_FALSE(decision.useDarkInk) << "frame " << frame;
        ASSERT_GE(decision.protectiveScrimOpacity, 0);
        ASSERT_LE(decision.protectiveScrimOpacity, 0.3);
    }
    // Once the bright phase lasts three samples the ink does turn.
    for (int frame = 0; frame < 3; ++frame) {
        // The 600 frames end on the pattern's 0.3, so the count stands at 0 and these three
        // samples are exactly enough. A different frame count or pattern could leave a sample
        // already counted.
        contrast.evaluate(SmartContrastRegionSample(0.9, 0.2), 0.1);
    }
    EXPECT_TRUE(contrast.currentDecision().useDarkInk);
}

// A slow fade from a dark to a light background over five seconds, with a little sensor noise:
// the ink flips to dark exactly once, on the third sample in a row at or above the threshold.
TEST(SmartContrastStateMachineScenario, SlowFadeFromDarkToLightFlipsOnce) {
    SmartContrastStateMachine contrast = machine(3);
    const double opacity = 0.2;
    const int frames = 60 * 5;
    int flips = 0;
    // The test's own count, kept apart from the machine's so that it can check when the flip
    // comes.
    int run = 0; // consecutive samples at or above the dark-ink threshold
    bool ink = contrast.currentDecision().useDarkInk;
    for (int frame = 0; frame <= frames; ++frame) {
        // Multiplying by 0.95 first makes this floating-point arithmetic; frame / frames alone
        // would be an integer division, giving 0 until the last frame.
        const double fade = 0.05 + 0.95 * frame / frames;
        // The noise swings faster than the fade climbs, so samples near the threshold fall on both
        // sides of it. At most 0.024 after scaling, it is far too small to take the ink back down
        // to the light threshold of 0.4.
        const double noise = 0.03 * std::sin(frame * 1.7);
        const auto decision = contrast.evaluate(SmartContrastRegionSample(fade + noise, 0.02), opacity);
        // The measured luminance is already scaled by 0.8, so reaching 0.6 takes a mean of 0.75,
        // roughly 220 frames into the fade.
        run = decision.measuredLuminance >= 0.6 ? run + 1 : 0;
        if (decision.useDarkInk != ink) {
            ++flips;
            ink = decision.useDarkInk;
            EXPECT_TRUE(ink) << "frame " << frame;
            // A flip with a shorter run would be too early, and one with a longer run too late.
            EXPECT_EQ(run, 3) << "frame " << frame;
        }
    }
    // Both no flip and a flip back would break this count.
    EXPECT_EQ(flips, 1);
    EXPECT_TRUE(contrast.currentDecision().useDarkInk);
}

} // namespace
} // namespace morvane

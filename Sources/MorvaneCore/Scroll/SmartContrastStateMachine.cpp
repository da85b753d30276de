#include "MorvaneCore/Scroll/SmartContrastStateMachine.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// At this opacity or above the overlay's own background hides what lies behind it.
constexpr double opaqueBackgroundOpacity = 0.65;
// Luminance at which text of either ink is hardest to read, and how far either side of it the
// mid-grey scrim reaches.
constexpr double midGreyLuminance = 0.53;
constexpr double midGreyReach = 0.14;
constexpr double maximumScrim = 0.3;
// Share of the gap between the smoothed and the wanted scrim closed by each sample.
constexpr double scrimSmoothing = 0.35;
// A smoothed scrim below this, while none is wanted, is dropped to 0.
constexpr double scrimSnap = 0.015;

} // namespace

SmartContrastStateMachine::SmartContrastStateMachine(double switchToDarkInkThreshold,
                                                     double switchToLightInkThreshold,
                                                     std::int64_t confirmationSamplesRequired,
                                                     double busySceneStdDevThreshold) noexcept
    : switchToDarkInkThreshold_(switchToDarkInkThreshold),
      switchToLightInkThreshold_(switchToLightInkThreshold),
      confirmationSamplesRequired_(std::max<std::int64_t>(confirmationSamplesRequired, 1)),
      busySceneStdDevThreshold_(busySceneStdDevThreshold) {}

SmartContrastDecision SmartContrastStateMachine::evaluate(const SmartContrastRegionSample& sample,
                                                          double userBackgroundOpacity) noexcept {
    // The opacity is taken into its range 0 to 1; one that is not a number counts as 0 (the
    // background shows through fully). Below 0 the transparency 1 − o and the fade 1 − o / 0.65
    // grow past 1, to infinity at −∞ or where they overflow, and carried into the smoothed scrim a
    // value that is not finite would spoil every later decision.
    const double opacity = userBackgroundOpacity > 0 ? std::min(userBackgroundOpacity, 1.0) : 0.0;
    if (opacity >= opaqueBackgroundOpacity) {
        pendingPolarityFlipCount_ = 0;
        smoothedScrim_ = 0;
        currentDecision_ = SmartContrastDecision{
            .useDarkInk = false,
            .protectiveScrimOpacity = 0,
            .textShadowStrength = 0.2,
            .measuredLuminance = sample.meanLuminance(),
            .measuredVariance = sample.luminanceStdDev(),
        };
        return currentDecision_;
    }

    // What shows through the overlay's partly transparent background.
    const double luminance = sample.meanLuminance() * (1 - opacity);
    const double deviation = sample.luminanceStdDev() * (1 - opacity);

    // Ink polarity: a sample beyond the opposite threshold counts toward a flip, which happens on
    // the N-th in a row; any other sample restarts the count. The count stays below N, so p + 1
    // cannot overflow.
    bool useDarkInk = currentDecision_.useDarkInk;
    const bool beyondOpposite =
        useDarkInk ? luminance <= switchToLightInkThreshold_ : luminance >= switchToDarkInkThreshold_;
    if (beyondOpposite) {
        const std::int64_t confirming = pendingPolarityFlipCount_ + 1;
        if (confirming < confirmationSamplesRequired_) {
            pendingPolarityFlipCount_ = confirming;
        } else {
            useDarkInk = !useDarkInk;
            pendingPolarityFlipCount_ = 0;
        }
    } else {
        pendingPolarityFlipCount_ = 0;
    }

    const double busyness = std::max((deviation - busySceneStdDevThreshold_) / 0.2, 0.0);

    double wantedScrim = 0;
    const double distanceFromMidGrey = std::abs(luminance - midGreyLuminance);
    if (distanceFromMidGrey < midGreyReach) {
        const double closeness = (1 - distanceFromMidGrey / midGreyReach) * 0.85;
        wantedScrim = std::min(std::max(closeness, busyness) * 0.28, maximumScrim);
    } else if (busyness > 0) {
        wantedScrim = std::min(busyness * 0.28, maximumScrim);
    }

    // The more opaque the overlay's own background, the less scrim it needs.
    const double fadedScrim = std::max(1 - opacity / opaqueBackgroundOpacity, 0.0) * wantedScrim;

    const double smoothed = smoothedScrim_ + (fadedScrim - smoothedScrim_) * scrimSmoothing;
    smoothedScrim_ = (smoothed < scrimSnap && fadedScrim == 0) ? 0 : smoothed;

    const double shadow = opacity >= 0.45 ? 0.28 : std::min(1.4 * deviation + 0.45, 0.95);

    currentDecision_ = SmartContrastDecision{
        .useDarkInk = useDarkInk,
        .protectiveScrimOpacity = smoothedScrim_,
        .textShadowStrength = shadow,
        .measuredLuminance = luminance,
        .measuredVariance = deviation,
    };
    return currentDecision_;
}

void SmartContrastStateMachine::reset() noexcept {
    currentDecision_ = SmartContrastDecision::defaultLightOnDark;
    pendingPolarityFlipCount_ = 0;
    smoothedScrim_ = 0;
}

} // namespace morvane

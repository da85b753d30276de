#pragma once

#include "MorvaneCore/Scroll/SmartContrastDecision.h"
#include "MorvaneCore/Scroll/SmartContrastRegionSample.h"

#include <cstdint>

namespace morvane {

// Chooses the overlay's ink, scrim and text shadow from samples of the background behind it. The
// ink flips only after `confirmationSamplesRequired` consecutive samples beyond the opposite
// threshold, so a flickering background does not make the text flip; the scrim is smoothed from
// sample to sample. When the dark-ink threshold lies above the light-ink one, luminances between
// them never change the ink; the order of the two is not checked. A plain value with no lock: keep
// it on one thread.
class SmartContrastStateMachine {
public:
    // `confirmationSamplesRequired` below 1 is raised to 1.
    SmartContrastStateMachine(double switchToDarkInkThreshold, double switchToLightInkThreshold,
                              std::int64_t confirmationSamplesRequired,
                              double busySceneStdDevThreshold) noexcept;

    double switchToDarkInkThreshold() const noexcept { return switchToDarkInkThreshold_; }
    double switchToLightInkThreshold() const noexcept { return switchToLightInkThreshold_; }
    std::int64_t confirmationSamplesRequired() const noexcept { return confirmationSamplesRequired_; }
    double busySceneStdDevThreshold() const noexcept { return busySceneStdDevThreshold_; }
    const SmartContrastDecision& currentDecision() const noexcept { return currentDecision_; }

    // Takes one sample and the overlay's own background opacity (0 to 1); returns the new decision,
    // which also becomes `currentDecision`. An opacity of 0.65 or more hides the background: light
    // ink, no scrim, and the pending flip count and the smoothed scrim are cleared. An opacity below
    // 0 or that is not a number counts as 0, one above 1 as 1.
    SmartContrastDecision evaluate(const SmartContrastRegionSample& sample,
                                   double userBackgroundOpacity) noexcept;

    // Back to the state of a new machine; the thresholds stay.
    void reset() noexcept;

    friend bool operator==(const SmartContrastStateMachine&, const SmartContrastStateMachine&) = default;

private:
    double switchToDarkInkThreshold_;
    double switchToLightInkThreshold_;
    std::int64_t confirmationSamplesRequired_;
    double busySceneStdDevThreshold_;
    SmartContrastDecision currentDecision_ = SmartContrastDecision::defaultLightOnDark;
    std::int64_t pendingPolarityFlipCount_ = 0;
    double smoothedScrim_ = 0;
};

} // namespace morvane

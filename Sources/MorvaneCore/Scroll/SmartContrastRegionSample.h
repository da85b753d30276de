#pragma once

namespace morvane {

// One luminance sample of the screen region behind the overlay. The constructor clamps both values,
// so every sample the state machine sees is in range; a value that is not a number is taken as the
// lower bound (a region that could not be measured counts as dark and calm).
class SmartContrastRegionSample {
public:
    // `meanLuminance` into [0, 1], `luminanceStdDev` into [0, 0.5].
    SmartContrastRegionSample(double meanLuminance, double luminanceStdDev) noexcept
        : meanLuminance_(clamped(meanLuminance, 1.0)), luminanceStdDev_(clamped(luminanceStdDev, 0.5)) {}

    double meanLuminance() const noexcept { return meanLuminance_; }
    double luminanceStdDev() const noexcept { return luminanceStdDev_; }

    friend bool operator==(const SmartContrastRegionSample&, const SmartContrastRegionSample&) = default;

private:
    // At or below 0 (or not a number) becomes 0; above `upper` becomes `upper`.
    static constexpr double clamped(double value, double upper) noexcept {
        if (!(value > 0)) {
            return 0;
        }
        return value > upper ? upper : value;
    }

    double meanLuminance_;
    double luminanceStdDev_;
};

} // namespace morvane

#pragma once

namespace morvane {

// How the overlay draws its text over the current background.
struct SmartContrastDecision {
    bool useDarkInk = false;           // dark text when true, light text when false
    double protectiveScrimOpacity = 0; // scrim behind the text, 0 to 0.3
    double textShadowStrength = 0;     // strength of the text shadow
    double measuredLuminance = 0;      // the luminance the decision was based on
    double measuredVariance = 0;       // the luminance standard deviation it was based on (not squared)

    // Light ink with no scrim: what the overlay shows before the first sample.
    static const SmartContrastDecision defaultLightOnDark;

    friend bool operator==(const SmartContrastDecision&, const SmartContrastDecision&) = default;
};

inline constexpr SmartContrastDecision SmartContrastDecision::defaultLightOnDark = {
    .useDarkInk = false,
    .protectiveScrimOpacity = 0,
    .textShadowStrength = 0.45,
    .measuredLuminance = 0.25,
    .measuredVariance = 0.05,
};

} // namespace morvane

#pragma once

namespace morvane {

// A critically damped spring that moves a value toward a target without overshooting it.
struct CriticallyDampedSpring {
    double position = 0;
    double velocity = 0;

    // One step of `dt` seconds (taken as at least 1/240 and at most 1/15; not a number counts as
    // 1/240) toward `target`; `smoothTime` (at least 0.05) is roughly the time to reach it, and the
    // distance one step works on is capped at `maxSpeed` × smoothTime. A step that would pass the
    // target lands on it with velocity 0. Returns the new position.
    double step(double target, double dt, double smoothTime, double maxSpeed) noexcept;

    // Puts the spring at rest at `to`.
    void snap(double to) noexcept {
        position = to;
        velocity = 0;
    }

    friend bool operator==(const CriticallyDampedSpring&, const CriticallyDampedSpring&) = default;
};

} // namespace morvane

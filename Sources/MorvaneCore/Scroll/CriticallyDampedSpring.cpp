/*
 * Advances a spring by the closed-form solution of critically damped motion, so the remaining
 * distance decays exponentially; position and velocity carry over from call to call.
 */
#include "MorvaneCore/Scroll/CriticallyDampedSpring.h"

#include <algorithm>
#include <cmath>

namespace morvane {

double CriticallyDampedSpring::step(double target, double dt, double smoothTime, double maxSpeed) noexcept {
    constexpr double shortestStep = 1.0 / 240;
    constexpr double longestStep = 1.0 / 15;
    const double h = dt > shortestStep ? std::min(dt, longestStep) : shortestStep;
    const double s = smoothTime < 0.05 ? 0.05 : smoothTime;
    const double omega = 2 / s;
    const double decay = std::exp(-omega * h);

    const double maxChange = maxSpeed * s;
    // Beyond the cap the step heads for a nearer point: from 0 toward 100 with maxChange 30,
    // change is -30 and position - change is 30.
    const double change = std::min(std::max(position - target, -maxChange), maxChange);
    const double temp = velocity + omega * change;
    const double next = (position - change) + decay * (change + h * temp);

    if ((target > position && next >= target) || (target < position && next <= target)) {
        position = target;
        velocity = 0;
    } else {
        position = next;
        velocity = decay * (velocity - h * omega * temp);
    }
    return position;
}

} // namespace morvane

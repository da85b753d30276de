#pragma once

#include "MorvaneCore/Scroll/ScriptLayoutMap.h"

#include <cstdint>

namespace morvane {

// A layout map together with what its per-frame lookups need, worked out once when the map is
// taken: the mean line height, and whether the lines' word ends and tops never decrease. Where one of
// them never decreases, its line search is a bisection that finds exactly the line the map's own
// one-by-one search finds; otherwise that search stays one by one. Every answer equals the map's own.
class ScriptLayoutLookup {
public:
    explicit ScriptLayoutLookup(ScriptLayoutMap map);

    const ScriptLayoutMap& map() const noexcept { return map_; }

    // Same results as ScriptLayoutMap::targetY, wordIndex and averageLineHeight.
    double targetY(double forContinuousWordPosition, double focalLineOffset) const noexcept;
    std::int64_t wordIndex(double atY) const noexcept;
    double averageLineHeight() const noexcept { return averageLineHeight_; }

    // Whether the searches bisect (exposed for tests and benchmarks).
    bool bisectsWordPositions() const noexcept { return endsNonDecreasing_; }
    bool bisectsHeights() const noexcept { return topsNonDecreasing_; }

private:
    ScriptLayoutMap map_;
    double averageLineHeight_;
    bool endsNonDecreasing_ = true;
    bool topsNonDecreasing_ = true;
};

} // namespace morvane

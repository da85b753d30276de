#pragma once

#include "MorvaneCore/Scroll/ScriptLayoutMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// A layout map together with what its per-frame lookups need, worked out once when the map is
// taken: the mean line height, and whether the lines' word ends and tops never decrease. Where one of
// them never decreases, its line search is a bisection that finds exactly the line the map's own
// one-by-one search finds; otherwise that search stays one by one, over a packed copy of the values
// it compares, passing over whole chunks of lines that hold no match. Every answer equals the map's own.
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
    // The line `targetY` works on for a clamped word position, and the line `wordIndex` works on
    // for a height between the first line's top and the last line's bottom.
    std::size_t lineForWordPosition(double position) const noexcept;
    std::size_t lineAtHeight(double y) const noexcept;

    // The values one line-by-line search compares, one per line, and a summary per chunk of lines
    // that lets it pass over chunks holding no match.
    struct LineScan {
        LineScan() = default;
        LineScan(std::vector<double> values, bool largest);
        // The first line whose value lies above `position`, or the line count when none.
        std::size_t firstAbove(double position) const noexcept;
        // The last line whose value is at or below `y`, or 0 when none.
        std::size_t lastAtOrBelow(double y) const noexcept;

        std::vector<double> values;
        std::vector<double> extremes;
    };

    ScriptLayoutMap map_;
    double averageLineHeight_;
    bool endsNonDecreasing_ = true;
    bool topsNonDecreasing_ = true;
    // Filled only for the searches that cannot bisect: each line's endWordIndex + 1, and its minY.
    LineScan endBounds_;
    LineScan tops_;
};

} // namespace morvane

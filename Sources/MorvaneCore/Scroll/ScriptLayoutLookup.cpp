#include "MorvaneCore/Scroll/ScriptLayoutLookup.h"

#include <algorithm>
#include <utility>

namespace morvane {

ScriptLayoutLookup::ScriptLayoutLookup(ScriptLayoutMap map)
    : map_(std::move(map)), averageLineHeight_(map_.averageLineHeight()) {
    const auto& lines = map_.lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        endsNonDecreasing_ = endsNonDecreasing_ && lines[i].endWordIndex >= lines[i - 1].endWordIndex;
        // Written so that a top that is not a number also ends the bisection.
        topsNonDecreasing_ = topsNonDecreasing_ && lines[i].minY >= lines[i - 1].minY;
    }
}

double ScriptLayoutLookup::targetY(double forContinuousWordPosition, double focalLineOffset) const noexcept {
    if (!endsNonDecreasing_) {
        return map_.targetY(forContinuousWordPosition, focalLineOffset);
    }
    const auto& lines = map_.lines;
    if (lines.empty()) {
        return 0;
    }
    const double position = layout::clampedWordPosition(forContinuousWordPosition);
    // With word ends that never decrease, the lines that the position precedes form a suffix: the
    // first of them is the first line that the one-by-one search meets.
    const auto found =
        std::partition_point(lines.begin(), lines.end(), [position](const VisualLineMetric& line) {
            return !layout::precedesLineEnd(position, line);
        });
    const std::size_t line =
        found == lines.end() ? lines.size() - 1 : static_cast<std::size_t>(found - lines.begin());
    return layout::targetYOnLine(map_, line, position, focalLineOffset);
}

std::int64_t ScriptLayoutLookup::wordIndex(double atY) const noexcept {
    if (!topsNonDecreasing_) {
        return map_.wordIndex(atY);
    }
    const auto& lines = map_.lines;
    if (lines.empty()) {
        return 0;
    }
    std::int64_t result = 0;
    if (layout::wordIndexBeyondLines(map_, atY, result)) {
        return result;
    }
    // With tops that never decrease, the lines whose top is at or above `atY` form a prefix: its
    // last line is the one the search from the bottom up meets first.
    const auto above = std::partition_point(lines.begin(), lines.end(),
                                            [atY](const VisualLineMetric& line) { return line.minY <= atY; });
    const std::size_t line = above == lines.begin() ? 0 : static_cast<std::size_t>(above - lines.begin()) - 1;
    return layout::wordIndexOnLine(map_, line, atY);
}

} // namespace morvane

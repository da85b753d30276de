#include "MorvaneCore/Scroll/ScriptLayoutLookup.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace morvane {

namespace {

constexpr std::size_t chunkSize = 16;

// Per chunk of `chunkSize` consecutive values, the largest (for the forward search) or the smallest
// (for the search from the bottom up); values that are not numbers are left out, as no comparison
// picks them. A chunk without a value that can match is passed over in one comparison.
std::vector<double> chunkExtremes(const std::vector<double>& values, bool largest) {
    std::vector<double> extremes;
    extremes.reserve((values.size() + chunkSize - 1) / chunkSize);
    for (std::size_t first = 0; first < values.size(); first += chunkSize) {
        double extreme =
            largest ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        for (std::size_t i = first; i < std::min(first + chunkSize, values.size()); ++i) {
            if (largest ? values[i] > extreme : values[i] < extreme) {
                extreme = values[i];
            }
        }
        extremes.push_back(extreme);
    }
    return extremes;
}

} // namespace

std::size_t ScriptLayoutLookup::LineScan::firstAbove(double position) const noexcept {
    // The first line with position < its bound lies in the first chunk whose largest bound is above it.
    for (std::size_t chunk = 0; chunk < extremes.size(); ++chunk) {
        if (position < extremes[chunk]) {
            const std::size_t end = std::min((chunk + 1) * chunkSize, values.size());
            for (std::size_t i = chunk * chunkSize; i < end; ++i) {
                if (position < values[i]) {
                    return i;
                }
            }
        }
    }
    return values.size();
}

std::size_t ScriptLayoutLookup::LineScan::lastAtOrBelow(double y) const noexcept {
    // The last line whose top is at or above y lies in the last chunk whose smallest top is.
    for (std::size_t chunk = extremes.size(); chunk-- > 0;) {
        if (extremes[chunk] <= y) {
            for (std::size_t i = std::min((chunk + 1) * chunkSize, values.size()); i-- > chunk * chunkSize;) {
                if (values[i] <= y) {
                    return i;
                }
            }
        }
    }
    return 0;
}

ScriptLayoutLookup::LineScan::LineScan(std::vector<double> scanned, bool largest)
    : values(std::move(scanned)), extremes(chunkExtremes(values, largest)) {}

ScriptLayoutLookup::ScriptLayoutLookup(ScriptLayoutMap map)
    : map_(std::move(map)), averageLineHeight_(map_.averageLineHeight()) {
    const auto& lines = map_.lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        endsNonDecreasing_ = endsNonDecreasing_ && lines[i].endWordIndex >= lines[i - 1].endWordIndex;
        // Written so that a top that is not a number also rules the bisection out.
        topsNonDecreasing_ = topsNonDecreasing_ && lines[i].minY >= lines[i - 1].minY;
    }
    if (!endsNonDecreasing_) {
        std::vector<double> bounds;
        bounds.reserve(lines.size());
        for (const VisualLineMetric& line : lines) {
            bounds.push_back(layout::lineEndBound(line));
        }
        endBounds_ = LineScan(std::move(bounds), true);
    }
    if (!topsNonDecreasing_) {
        std::vector<double> tops;
        tops.reserve(lines.size());
        for (const VisualLineMetric& line : lines) {
            tops.push_back(line.minY);
        }
        tops_ = LineScan(std::move(tops), false);
    }
}

std::size_t ScriptLayoutLookup::lineForWordPosition(double position) const noexcept {
    const auto& lines = map_.lines;
    std::size_t line = 0;
    if (endsNonDecreasing_) {
        // With word ends that never decrease, the lines that the position precedes form a suffix:
        // the first of them is the first line that the one-by-one search meets.
        line = static_cast<std::size_t>(std::partition_point(lines.begin(), lines.end(),
                                                             [position](const VisualLineMetric& metric) {
                                                                 return !(position <
                                                                          layout::lineEndBound(metric));
                                                             }) -
                                        lines.begin());
    } else {
        line = endBounds_.firstAbove(position);
    }
    return line == lines.size() ? lines.size() - 1 : line;
}

std::size_t ScriptLayoutLookup::lineAtHeight(double y) const noexcept {
    if (!topsNonDecreasing_) {
        return tops_.lastAtOrBelow(y);
    }
    // With tops that never decrease, the lines whose top is at or above y form a prefix: its last
    // line is the one the search from the bottom up meets first.
    const auto& lines = map_.lines;
    const auto below = std::partition_point(lines.begin(), lines.end(),
                                            [y](const VisualLineMetric& metric) { return metric.minY <= y; });
    return below == lines.begin() ? 0 : static_cast<std::size_t>(below - lines.begin()) - 1;
}

double ScriptLayoutLookup::targetY(double forContinuousWordPosition, double focalLineOffset) const noexcept {
    if (map_.lines.empty()) {
        return 0;
    }
    const double position = layout::clampedWordPosition(forContinuousWordPosition);
    return layout::targetYOnLine(map_, lineForWordPosition(position), position, focalLineOffset);
}

std::int64_t ScriptLayoutLookup::wordIndex(double atY) const noexcept {
    if (map_.lines.empty()) {
        return 0;
    }
    std::int64_t result = 0;
    if (layout::wordIndexBeyondLines(map_, atY, result)) {
        return result;
    }
    return layout::wordIndexOnLine(map_, lineAtHeight(atY), atY);
}

} // namespace morvane

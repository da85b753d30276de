#include "MorvaneCore/Scroll/ScriptLayoutMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

// endWordIndex − startWordIndex + 1, at least 1. Computed exactly in integers, so that it is the
// same number the layout meant; only a span wider than a 64-bit integer falls back to doubles.
double lineWordCount(const VisualLineMetric& line) noexcept {
    std::int64_t count = 0;
    if (!__builtin_sub_overflow(line.endWordIndex, line.startWordIndex, &count) &&
        !__builtin_add_overflow(count, 1, &count)) {
        return count < 1 ? 1.0 : static_cast<double>(count);
    }
    return std::max(static_cast<double>(line.endWordIndex) - static_cast<double>(line.startWordIndex) + 1,
                    1.0);
}

// A word offset within a line, from its floor: not a number or below 0 gives 0, and a value past
// the range of a 64-bit unsigned integer the largest one (the caller caps it at the line's end).
std::uint64_t wordOffset(double offset) noexcept {
    if (!(offset > 0)) {
        return 0;
    }
    if (offset >= 0x1p64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(offset);
}

} // namespace

double ScriptLayoutMap::targetY(double forContinuousWordPosition, double focalLineOffset) const noexcept {
    if (lines.empty()) {
        return 0;
    }
    const double position = layout::clampedWordPosition(forContinuousWordPosition);
    std::size_t line = lines.size() - 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (position < layout::lineEndBound(lines[i])) {
            line = i;
            break;
        }
    }
    return layout::targetYOnLine(*this, line, position, focalLineOffset);
}

std::int64_t ScriptLayoutMap::wordIndex(double atY) const noexcept {
    if (lines.empty()) {
        return 0;
    }
    std::int64_t result = 0;
    if (layout::wordIndexBeyondLines(*this, atY, result)) {
        return result;
    }
    std::size_t line = 0;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].minY <= atY) {
            line = i;
            break;
        }
    }
    return layout::wordIndexOnLine(*this, line, atY);
}

double ScriptLayoutMap::averageLineHeight() const noexcept {
    if (lines.empty()) {
        return 30.4;
    }
    double sum = 0;
    for (const VisualLineMetric& line : lines) {
        sum += line.height >= 1 ? line.height : 1.0;
    }
    return sum / static_cast<double>(lines.size());
}

double ScriptLayoutMap::effectiveHeight(std::size_t line) const noexcept {
    const VisualLineMetric& metric = lines[line];
    if (line + 1 < lines.size() && lines[line + 1].minY > metric.minY) {
        return lines[line + 1].minY - metric.minY;
    }
    return metric.height;
}

namespace layout {

double clampedWordPosition(double position) noexcept {
    return position > 0 ? position : 0.0;
}

double lineEndBound(const VisualLineMetric& line) noexcept {
    return static_cast<double>(line.endWordIndex) + 1;
}

double targetYOnLine(const ScriptLayoutMap& map, std::size_t line, double position,
                     double focalLineOffset) noexcept {
    const VisualLineMetric& metric = map.lines[line];
    const double fraction = std::min(
        std::max((position - static_cast<double>(metric.startWordIndex)) / lineWordCount(metric), 0.0), 1.0);
    const double y = metric.minY + fraction * map.effectiveHeight(line) - focalLineOffset;
    return std::max(y, 0.0);
}

bool wordIndexBeyondLines(const ScriptLayoutMap& map, double y, std::int64_t& result) noexcept {
    const VisualLineMetric& first = map.lines.front();
    if (y <= first.minY) {
        result = first.startWordIndex;
        return true;
    }
    const VisualLineMetric& last = map.lines.back();
    if (y >= last.minY + last.height) {
        result = last.endWordIndex;
        return true;
    }
    return false;
}

std::int64_t wordIndexOnLine(const ScriptLayoutMap& map, std::size_t line, double y) noexcept {
    const VisualLineMetric& metric = map.lines[line];
    const double height = map.effectiveHeight(line);
    const double fraction = height <= 0 ? 0.0 : std::min(std::max((y - metric.minY) / height, 0.0), 1.0);
    const std::uint64_t offset = wordOffset(std::floor(lineWordCount(metric) * fraction + 0.000000001));
    // min(start + offset, end) without overflow: INT64_MAX − start is exact in unsigned arithmetic.
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                               static_cast<std::uint64_t>(metric.startWordIndex);
    if (offset > room) {
        return metric.endWordIndex; // the sum lies past every 64-bit integer, so past the line's end
    }
    const auto word = static_cast<std::int64_t>(static_cast<std::uint64_t>(metric.startWordIndex) + offset);
    return std::min(word, metric.endWordIndex);
}

} // namespace layout

} // namespace morvane

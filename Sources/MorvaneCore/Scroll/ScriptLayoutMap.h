#pragma once

#include "MorvaneCore/Scroll/VisualLineMetric.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// Where each visual line of a script sits on the overlay and which display words it holds, as the
// host application's text layout placed them. The lookups search the lines one by one (linear in
// their number); ScriptLayoutLookup gives the same answers faster, for lookups made every frame.
struct ScriptLayoutMap {
    std::vector<VisualLineMetric> lines; // in reading order, tops increasing
    double totalContentHeight = 0;

    // The scroll offset (at least 0) that puts a continuous word position on the focal line,
    // `focalLineOffset` points below the top of the viewport. A position that is not a number
    // counts as 0. 0 without lines.
    double targetY(double forContinuousWordPosition, double focalLineOffset) const noexcept;

    // The display word at height `atY`; 0 without lines.
    std::int64_t wordIndex(double atY) const noexcept;

    // The mean line height, a height below 1 (or not a number) counting as 1; 30.4 without lines.
    double averageLineHeight() const noexcept;

    // The distance from line `line`'s top to the next line's top when the next line starts lower,
    // otherwise the line's own height. `line` must be a valid index.
    double effectiveHeight(std::size_t line) const noexcept;

    friend bool operator==(const ScriptLayoutMap&, const ScriptLayoutMap&) = default;
};

namespace layout {

// The pieces of the two lookups around their line search, shared by ScriptLayoutMap and
// ScriptLayoutLookup so that both compute exactly the same values once they have found a line.

// The word position a target is computed for: the position, or 0 when it is below 0 or not a number.
double clampedWordPosition(double position) noexcept;
// endWordIndex + 1 as a double: `targetY` takes the first line whose bound lies above the (clamped)
// position, else the last line.
double lineEndBound(const VisualLineMetric& line) noexcept;
// Step of `targetY` once its line is found; the map has at least `line` + 1 lines.
double targetYOnLine(const ScriptLayoutMap& map, std::size_t line, double position,
                     double focalLineOffset) noexcept;

// `wordIndex` above the first line's top or below the last line's bottom; the map has lines.
// Sets `result` and returns true when `y` lies there, else returns false and a line search follows.
bool wordIndexBeyondLines(const ScriptLayoutMap& map, double y, std::int64_t& result) noexcept;
// Step of `wordIndex` once its line is found.
std::int64_t wordIndexOnLine(const ScriptLayoutMap& map, std::size_t line, double y) noexcept;

} // namespace layout

} // namespace morvane

#pragma once

#include <cstdint>

namespace morvane {

// One laid-out line of the script on the overlay: where it sits and which display words it holds.
// Positions are points, y growing downward from the top of the content.
struct VisualLineMetric {
    std::int64_t lineIndex = 0;
    std::int64_t startWordIndex = 0; // first display word on the line
    std::int64_t endWordIndex = 0;   // last display word on the line, inclusive
    double minY = 0;                 // the line's top
    double height = 0;

    friend bool operator==(const VisualLineMetric&, const VisualLineMetric&) = default;
};

} // namespace morvane

/*
 * Pairs two text offsets into a value whose equality and hash read the same bounds, so it can key
 * unordered containers.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvane {

// A half-open range [lowerBound, upperBound) of UTF-16 code-unit offsets into a text.
struct UTF16Range {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t length() const noexcept { return upperBound - lowerBound; }
    bool isEmpty() const noexcept { return upperBound == lowerBound; }

    // Empty ranges at different offsets, such as {3, 3} and {5, 5}, are unequal.
    friend bool operator==(const UTF16Range&, const UTF16Range&) = default;

    std::size_t hash() const noexcept {
        // The factor 31 lets swapped bounds hash differently; unsigned overflow wraps.
        return std::hash<std::int64_t>{}(lowerBound)*31 + std::hash<std::int64_t>{}(upperBound);
    }
};

} // namespace morvane

template <> struct std::hash<morvane::UTF16Range> {
    std::size_t operator()(const morvane::UTF16Range& range) const noexcept { return range.hash(); }
};

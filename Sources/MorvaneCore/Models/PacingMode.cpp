/*
 * Maps each pacing mode to its fixed texts and back. The accessors read one constant table through
 * textsOf, while the reverse lookup passes the list of cases to EnumerationCases::fromRawValue.
 */
#include "MorvaneCore/Models/PacingMode.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view symbolName;
};

// The table below takes its size from this list, so a new mode needs an entry in both, in
// enumerator order.
constexpr std::array<PacingMode, 2> allCases{PacingMode::voiceFollow, PacingMode::classicAutoScroll};

// Indexed by the enumerator's value.
constexpr std::array<Texts, allCases.size()> texts{{
    {"voiceFollow", "Voice Follow", "waveform.and.mic"},
    {"classicAutoScroll", "Auto-Scroll", "gauge.with.dots.needle.50percent"},
}};

// The index is not checked, so `mode` must be a declared enumerator: classicAutoScroll is 1 and
// picks the second row.
const Texts& textsOf(PacingMode mode) noexcept {
    return texts[static_cast<std::size_t>(mode)];
}

} // namespace

std::string_view rawValue(PacingMode mode) noexcept {
    return textsOf(mode).rawValue;
}
std::string_view id(PacingMode mode) noexcept {
    return textsOf(mode).rawValue;
}
std::string_view displayName(PacingMode mode) noexcept {
    return textsOf(mode).displayName;
}
std::string_view symbolName(PacingMode mode) noexcept {
    return textsOf(mode).symbolName;
}

std::span<const PacingMode> pacingModeAllCases() noexcept {
    return allCases;
}

std::optional<PacingMode> pacingModeFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane

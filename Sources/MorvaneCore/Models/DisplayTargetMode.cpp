/*
 * Turns a display target mode into its stored name or its shown name through one constant table,
 * and a stored name back into a mode through the shared lookup over the list of cases.
 */
#include "MorvaneCore/Models/DisplayTargetMode.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
};

// Sizes the table below, so a new enumerator needs an entry here and a row there at its value's
// position; a forgotten row would compile as empty texts.
constexpr std::array<DisplayTargetMode, 2> allCases{DisplayTargetMode::builtInNotchDisplay,
                                                    DisplayTargetMode::followActiveScreen};

// Indexed by the enumerator's value.
constexpr std::array<Texts, allCases.size()> texts{{
    {"builtInNotchDisplay", "MacBook Notch Display"},
    {"followActiveScreen", "Active Screen"},
}};

// `followActiveScreen` has the value 1 and so picks the second row; `mode` must be a declared
// enumerator, as the index is not checked.
const Texts& textsOf(DisplayTargetMode mode) noexcept {
    return texts[static_cast<std::size_t>(mode)];
}

} // namespace

std::string_view rawValue(DisplayTargetMode mode) noexcept {
    return textsOf(mode).rawValue;
}
std::string_view id(DisplayTargetMode mode) noexcept {
    return textsOf(mode).rawValue;
}
std::string_view displayName(DisplayTargetMode mode) noexcept {
    return textsOf(mode).displayName;
}

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const DisplayTargetMode> displayTargetModeAllCases() noexcept {
    return allCases;
}

std::optional<DisplayTargetMode> displayTargetModeFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane

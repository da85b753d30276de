#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The screen the overlay is shown on.
enum class DisplayTargetMode { builtInNotchDisplay, followActiveScreen };

// The case name, as stored and exchanged; also the case's `id`.
std::string_view rawValue(DisplayTargetMode mode) noexcept;
std::string_view id(DisplayTargetMode mode) noexcept;
std::string_view displayName(DisplayTargetMode mode) noexcept;
// Every case, in declaration order.
std::span<const DisplayTargetMode> displayTargetModeAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<DisplayTargetMode> displayTargetModeFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane

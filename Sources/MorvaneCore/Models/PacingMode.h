#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// How the prompter advances: following the speaker's voice, or scrolling at a fixed pace.
enum class PacingMode { voiceFollow, classicAutoScroll };

// The case name, as stored and exchanged; also the case's `id`.
std::string_view rawValue(PacingMode mode) noexcept;
std::string_view id(PacingMode mode) noexcept;
std::string_view displayName(PacingMode mode) noexcept;
std::string_view symbolName(PacingMode mode) noexcept; // SF Symbols name
// Every case, in declaration order.
std::span<const PacingMode> pacingModeAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<PacingMode> pacingModeFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane

#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// Where the aligner stands with the speaker: not yet moving, following, paused by silence, lost
// (off the script until re-acquired or re-anchored), or at the end of the script.
enum class AlignmentState { idle, tracking, pausedSilence, offScriptHold, completed };

// The case name, e.g. "offScriptHold".
std::string_view rawValue(AlignmentState state) noexcept;
// Every case, in declaration order.
std::span<const AlignmentState> alignmentStateAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<AlignmentState> alignmentStateFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane

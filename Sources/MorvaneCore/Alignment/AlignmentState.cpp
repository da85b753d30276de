/*
 * Turns alignment states into their case names and back through two parallel tables, one of
 * enumerators and one of names, both in declaration order.
 */
#include "MorvaneCore/Alignment/AlignmentState.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

// The order has to match the enum declaration, because the names below are found by enumerator
// value; a new state needs an entry in both tables.
constexpr std::array<AlignmentState, 5> allCases{AlignmentState::idle, AlignmentState::tracking,
                                                 AlignmentState::pausedSilence, AlignmentState::offScriptHold,
                                                 AlignmentState::completed};

// Indexed by the enumerator's value.
constexpr std::array<std::string_view, allCases.size()> rawValues{"idle", "tracking", "pausedSilence",
                                                                  "offScriptHold", "completed"};

} // namespace

std::string_view rawValue(AlignmentState state) noexcept {
    return rawValues[static_cast<std::size_t>(state)];
}

std::span<const AlignmentState> alignmentStateAllCases() noexcept {
    // The span views a table with static storage, so callers may keep it.
    return allCases;
}

std::optional<AlignmentState> alignmentStateFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane

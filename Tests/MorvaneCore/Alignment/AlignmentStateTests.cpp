/*
 * Checks that each alignment state converts to its text and back, and that near misses are
 * refused.
 */
#include "MorvaneCore/Alignment/AlignmentState.h"

#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

TEST(AlignmentStateTests, RawValuesAreTheCaseNamesAndOnlyThoseReadBack) {
    const std::pair<AlignmentState, std::string_view> cases[] = {
        {AlignmentState::idle, "idle"},
        {AlignmentState::tracking, "tracking"},
        {AlignmentState::pausedSilence, "pausedSilence"},
        {AlignmentState::offScriptHold, "offScriptHold"},
        {AlignmentState::completed, "completed"},
    };
    // A state added to the list without a row in this table fails here.
    ASSERT_EQ(alignmentStateAllCases().size(), std::size(cases));
    for (const auto& [state, raw] : cases) {
        SCOPED_TRACE(std::string(raw));
        EXPECT_EQ(rawValue(state), raw);
        EXPECT_EQ(alignmentStateFromRawValue(raw), state);
    }
    // Matching is exact: changed case, a mere prefix and trailing white space all give no state.
    for (std::string_view other : {"", "Idle", "paused", "tracking ", "completed\n"}) {
        EXPECT_EQ(alignmentStateFromRawValue(other), std::nullopt) << "'" << other << "'";
    }
}

} // namespace
} // namespace morvane

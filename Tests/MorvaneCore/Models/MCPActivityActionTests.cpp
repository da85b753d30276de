/*
 * Pins the text forms of MCPActivityAction in both directions. One table drives the first test,
 * which turns each listed action into its raw value, verb phrase and JSON, then reads the raw
 * value and the JSON back. The second test feeds near misses to the same two readers, which report
 * failure differently: one returns nullopt, the other throws JSONDecodingError.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPActivityAction.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The two texts are listed separately because neither follows from the other: pinnedScript, for
// instance, goes with "updated pin on".
struct ActionCase {
    MCPActivityAction action;
    std::string_view raw;
    std::string_view verbPhrase;
};

// Declaration order.
const ActionCase actionCases[] = {
    {MCPActivityAction::connected, "connected", "connected to Morvane"},
    {MCPActivityAction::createdScript, "createdScript", "created"},
    {MCPActivityAction::updatedScript, "updatedScript", "updated"},
    {MCPActivityAction::editedScript, "editedScript", "edited"},
    {MCPActivityAction::duplicatedScript, "duplicatedScript", "duplicated"},
    {MCPActivityAction::movedScript, "movedScript", "moved"},
    {MCPActivityAction::pinnedScript, "pinnedScript", "updated pin on"},
    {MCPActivityAction::trashedScript, "trashedScript", "moved to Trash"},
    {MCPActivityAction::restoredScript, "restoredScript", "restored"},
    {MCPActivityAction::revertedScript, "revertedScript", "reverted"},
    {MCPActivityAction::createdFolder, "createdFolder", "created folder"},
    {MCPActivityAction::renamedFolder, "renamedFolder", "renamed folder"},
    {MCPActivityAction::deletedFolder, "deletedFolder", "deleted folder"},
    {MCPActivityAction::openedScript, "openedScript", "opened"},
};

TEST(MCPActivityActionTests, EveryCaseHasItsRawValueAndVerbPhrase) {
    for (const ActionCase& c : actionCases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.action), c.raw);
        EXPECT_EQ(verbPhrase(c.action), c.verbPhrase);
        EXPECT_EQ(mcpActivityActionFromRawValue(c.raw), c.action);
        EXPECT_EQ(toJSON(c.action), JSONValue(c.raw));
        EXPECT_EQ(mcpActivityActionFromJSON(JSONValue(c.raw), "action"), c.action);
    }
}

TEST(MCPActivityActionTests, UnknownRawValuesAreRejected) {
    // A verb phrase is not a raw value, and neither is a case name in another case.
    for (std::string_view raw :
         {"", "archivedScript", "CreatedScript", "createdscript", "created", " openedScript"}) {
        SCOPED_TRACE(raw);
        // Matching is exact: "createdscript" differs by one letter's case and " openedScript" by a
        // leading space, and both must fail.
        EXPECT_EQ(mcpActivityActionFromRawValue(raw), std::nullopt);
        EXPECT_THROW(mcpActivityActionFromJSON(JSONValue(raw), "action"), JSONDecodingError);
    }
    // A value of the wrong JSON type raises the same exception type as an unknown string.
    EXPECT_THROW(mcpActivityActionFromJSON(JSONValue(3), "action"), JSONDecodingError);
}

} // namespace
} // namespace morvane

/*
 * Decodes a complete journal text into MCPActivityState, writes it out again, and checks that one
 * damaged part makes the whole decode fail. The failure cases edit the journal as text before
 * parsing it, so each pattern must occur in the sample exactly as spelled. The last test fixes the
 * form of a state without clients or activities.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A journal file as another process could have written it (any white space, any key order).
constexpr std::string_view journalText = R"({
  "recentActivities": [
    {"wasReverted": false, "action": "createdScript", "transport": "stdio", "clientName": "Claude",
     "timestamp": "2025-03-14T09:26:53Z", "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
     "targetTitle": "Keynote", "scriptID": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "detail": "12 words"},
    {"wasReverted": true, "action": "renamedFolder", "transport": "http", "clientName": "Cursor",
     "timestamp": "2025-03-14T08:00:00Z", "id": "123E4567-E89B-12D3-A456-426614174000",
     "targetTitle": "Talks", "detail": null}
  ],
  "connectedClients": [
    {"normalizedKey": "claude", "clientName": "Claude", "transport": "stdio", "clientVersion": "1.0",
     "firstConnectedAt": "2025-03-01T00:00:00Z", "lastSeenAt": "2025-03-14T09:26:53Z", "toolCallCount": 7},
    {"normalizedKey": "cursor", "clientName": "Cursor", "transport": "http",
     "firstConnectedAt": "2025-03-02T00:00:00Z", "lastSeenAt": "2025-03-14T08:00:00Z", "toolCallCount": 1}
  ],
  "lastUpdatedAt": "2025-03-14T09:26:53Z",
  "writtenBy": "a later version"
})";

JSONValue journalJSON() {
    return JSONValue::parse(journalText);
}

TEST(MCPActivityStateTests, DecodesAJournalInOrderAndRoundTrips) {
    MCPActivityState state = MCPActivityState::fromJSON(journalJSON());
    // ASSERT, not EXPECT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(state.connectedClients.size(), 2u);
    EXPECT_EQ(state.connectedClients[0].normalizedKey, "claude");
    EXPECT_EQ(state.connectedClients[0].clientVersion, "1.0");
    EXPECT_EQ(state.connectedClients[1].normalizedKey, "cursor");
    ASSERT_EQ(state.recentActivities.size(), 2u);
    EXPECT_EQ(state.recentActivities[0].detail, "12 words");
    EXPECT_EQ(state.recentActivities[1].action, MCPActivityAction::renamedFolder);
    // The second entry has no scriptID key at all while its detail is null; both must come out as
    // nullopt.
    EXPECT_EQ(state.recentActivities[1].scriptID, std::nullopt);
    EXPECT_EQ(state.recentActivities[1].detail, std::nullopt);
    EXPECT_TRUE(state.recentActivities[1].wasReverted);
    EXPECT_EQ(state.lastUpdatedAt, *ISO8601::parse("2025-03-14T09:26:53Z"));

    JSONValue encoded = state.toJSON();
    // Three keys remain of the four in the sample: "writtenBy" is skipped on reading and not
    // carried over, so a read followed by a write drops it.
    EXPECT_EQ(encoded.objectValue()->size(), 3u);
    EXPECT_EQ(encoded.member("writtenBy"), nullptr);
    // Going through pretty-printed text, not just the JSON value, brings the serializer and parser
    // into the round trip as well.
    EXPECT_EQ(MCPActivityState::fromJSON(JSONValue::parse(encoded.serialized(JSONWriteStyle::pretty))),
              state);
}

TEST(MCPActivityStateTests, OneBadRecordFailsTheWholeState) {
    struct Case {
        const char* name;
        std::string_view from;
        std::string_view to;
    };
    // Only the first match is replaced, so each pattern must be long enough to hit the intended
    // record. "transport": "http" alone would first match an activity; including the line break
    // and "firstConnectedAt" moves the match to the second client. In the "activities not a list"
    // row, the key "x" takes over the old array so that the text stays valid JSON.
    const Case cases[] = {
        {"date with fraction", R"("lastUpdatedAt": "2025-03-14T09:26:53Z")",
         R"("lastUpdatedAt": "2025-03-14T09:26:53.120Z")"},
        {"entry without wasReverted", R"("wasReverted": true, )", ""},
        {"unknown action", R"("action": "renamedFolder")", R"("action": "archivedFolder")"},
        {"client with unknown transport", R"("transport": "http",
     "firstConnectedAt")",
         R"("transport": "carrier pigeon",
     "firstConnectedAt")"},
        {"missing clients", R"("connectedClients": [)", R"("otherClients": [)"},
        {"activities not a list", R"("recentActivities": [)", R"("recentActivities": null, "x": [)"},
        {"null last update", R"("lastUpdatedAt": "2025-03-14T09:26:53Z")", R"("lastUpdatedAt": null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(journalText);
        std::size_t at = text.find(c.from);
        // Stops if the sample text was changed and a pattern no longer occurs; replace at npos
        // would throw std::out_of_range instead.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        // Each replacement leaves well-formed JSON, so the exception has to come from decoding the
        // state and not from the parser.
        EXPECT_THROW(MCPActivityState::fromJSON(JSONValue::parse(text)), JSONDecodingError);
    }
    EXPECT_THROW(MCPActivityState::fromJSON(JSONValue::array({})), JSONDecodingError);
}

TEST(MCPActivityStateTests, EmptyState) {
    const auto now = *ISO8601::parse("2025-03-14T09:26:53Z");
    MCPActivityState state = MCPActivityState::empty(now);
    EXPECT_TRUE(state.connectedClients.empty());
    EXPECT_TRUE(state.recentActivities.empty());
    EXPECT_EQ(state.lastUpdatedAt, now);
    // Empty lists are written as [] and not left out. That matters for reading back, as a state
    // without "connectedClients" is rejected.
    EXPECT_EQ(state.toJSON(), JSONValue::object({{"connectedClients", JSONValue::array({})},
                                                 {"recentActivities", JSONValue::array({})},
                                                 {"lastUpdatedAt", "2025-03-14T09:26:53Z"}}));
}

} // namespace
} // namespace morvane

/*
 * Checks that an activity snapshot survives the trip to JSON and back, alone and in a list, and
 * that damaged input is rejected as a whole. The two helpers build fixed values, so a test starts
 * from a known good snapshot, encodes it, then compares or alters the JSON tree and decodes it
 * again. The failure cases alter one member of a fresh tree, so a throw can be put down to that
 * member.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

const UUID scriptID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The times are whole seconds because the encoded dates carry no fraction; a time with
// milliseconds would not compare equal after a round trip.
ScriptDocument sampleDocument() {
    return ScriptDocument(scriptID, "Keynote", "# Opening\nHello there.", std::nullopt, true,
                          *ISO8601::parse("2025-01-02T03:04:05Z"), *ISO8601::parse("2025-03-14T09:00:00Z"),
                          std::nullopt, 150);
}

MCPScriptSnapshot sampleSnapshot(std::string_view id, bool withDocument) {
    // The results of both parses are dereferenced unchecked, so id must be well-formed UUID text.
    MCPScriptSnapshot snapshot{*UUID::fromString(id), *ISO8601::parse("2025-03-14T09:26:53Z"), "Claude",
                               MCPActivityAction::updatedScript, scriptID};
    if (withDocument) {
        snapshot.previousDocument = sampleDocument();
    }
    return snapshot;
}

TEST(MCPScriptSnapshotTests, RoundTripsWithTheWholePreviousDocument) {
    MCPScriptSnapshot snapshot = sampleSnapshot("123E4567-E89B-12D3-A456-426614174000", true);
    JSONValue json = snapshot.toJSON();
    EXPECT_EQ(*json.member("id"), JSONValue("123E4567-E89B-12D3-A456-426614174000"));
    EXPECT_EQ(*json.member("createdAt"), JSONValue("2025-03-14T09:26:53Z"));
    EXPECT_EQ(*json.member("action"), JSONValue("updatedScript"));
    EXPECT_EQ(*json.member("scriptID"), JSONValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // The previous document is nested in the same form that ScriptDocument::toJSON gives on its
    // own.
    EXPECT_EQ(*json.member("previousDocument"), sampleDocument().toJSON());
    EXPECT_EQ(MCPScriptSnapshot::fromJSON(json), snapshot);
}

TEST(MCPScriptSnapshotTests, PreviousDocumentIsOptional) {
    MCPScriptSnapshot snapshot = sampleSnapshot("123E4567-E89B-12D3-A456-426614174000", false);
    JSONValue json = snapshot.toJSON();
    EXPECT_EQ(json.member("previousDocument"), nullptr);
    // The five keys left are id, createdAt, clientName, action and scriptID; a missing document
    // adds no null member.
    EXPECT_EQ(json.objectValue()->size(), 5u);
    EXPECT_EQ(MCPScriptSnapshot::fromJSON(json), snapshot);
    (*json.objectValue())["previousDocument"] = nullptr;
    // An explicit null reads like an absent key.
    EXPECT_EQ(MCPScriptSnapshot::fromJSON(json), snapshot);
}

TEST(MCPScriptSnapshotTests, StrictDecodingFailures) {
    // A document without its body shows that an error inside the nested object reaches the caller,
    // rather than turning into a snapshot with no document.
    JSONValue documentWithoutBody = sampleDocument().toJSON();
    documentWithoutBody.objectValue()->erase("body");
    struct Case {
        const char* name;
        const char* key;
        std::optional<JSONValue> value; // absent: remove the key
    };
    const Case cases[] = {
        {"unknown action", "action", JSONValue("archivedScript")},
        {"no script id", "scriptID", std::nullopt},
        {"null script id", "scriptID", JSONValue(nullptr)},
        {"no creation date", "createdAt", std::nullopt},
        {"creation date with fraction", "createdAt", JSONValue("2025-03-14T09:26:53.5Z")},
        {"no client name", "clientName", std::nullopt},
        {"previous document without body", "previousDocument", documentWithoutBody},
        {"previous document as text", "previousDocument", JSONValue("Keynote")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is rebuilt for each case so that one case's damage does not carry over into the
        // next.
        JSONValue json = sampleSnapshot("123E4567-E89B-12D3-A456-426614174000", true).toJSON();
        if (c.value) {
            (*json.objectValue())[c.key] = *c.value;
        } else {
            json.objectValue()->erase(c.key);
        }
        EXPECT_THROW(MCPScriptSnapshot::fromJSON(json), JSONDecodingError);
    }
}

TEST(MCPScriptSnapshotTests, ListKeepsOrderAndFailsAsAWhole) {
    // The id ending in 2 stands before the one ending in 1, so sorting by id on either side would
    // break the comparison.
    std::vector<MCPScriptSnapshot> snapshots{sampleSnapshot("00000000-0000-4000-8000-000000000002", true),
                                             sampleSnapshot("00000000-0000-4000-8000-000000000001", false)};
    JSONValue json = MCPScriptSnapshot::listToJSON(snapshots);
    ASSERT_NE(json.arrayValue(), nullptr);
    EXPECT_EQ(MCPScriptSnapshot::listFromJSON(json), snapshots);
    EXPECT_EQ(MCPScriptSnapshot::listToJSON({}), JSONValue::array({}));
    EXPECT_TRUE(MCPScriptSnapshot::listFromJSON(JSONValue::array({})).empty());

    (*(*json.arrayValue())[1].objectValue())["action"] = "archivedScript";
    // The first element is still valid here, yet no partial list comes back.
    EXPECT_THROW(MCPScriptSnapshot::listFromJSON(json), JSONDecodingError);
    EXPECT_THROW(MCPScriptSnapshot::listFromJSON(JSONValue::object({})), JSONDecodingError);
    // A null element is an error and is not skipped.
    EXPECT_THROW(MCPScriptSnapshot::listFromJSON(JSONValue::array({nullptr})), JSONDecodingError);
}

} // namespace
} // namespace morvane

/*
 * Checks how MCPActivityEntry is written to JSON and how strictly it is read back. The tests start
 * either from a fully populated entry or from one that has only its required fields, then edit the
 * encoded JSON and decode it again. Optional fields may be missing or null and unknown keys are
 * ignored, but a required field that is missing, or a present value of the wrong form, must throw
 * JSONDecodingError with a message that names the key.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPActivityEntry.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>
#include <set>

namespace morvane {
namespace {

// The literals are upper case because the round-trip test expects toJSON to write that spelling.
const UUID entryID = *UUID::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const UUID scriptID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID snapshotID = *UUID::fromString("123E4567-E89B-12D3-A456-426614174000");

// scriptID, detail and snapshotID are left out of the initializer, so they stay absent. Tests rely
// on this to see which keys are written and to add one optional value at a time.
MCPActivityEntry bareEntry() {
    return MCPActivityEntry{.id = entryID,
                            .timestamp = *ISO8601::parse("2025-03-14T09:26:53Z"),
                            .clientName = "Claude",
                            .transport = MCPTransportKind::stdio,
                            .action = MCPActivityAction::createdFolder,
                            .targetTitle = "Talks",
                            .wasReverted = false};
}

// Collecting into a sorted set makes the comparison independent of the order in which the object
// holds its keys. The argument must be a JSON object, since the pointer from objectValue() is
// dereferenced unchecked.
std::set<std::string> keysOf(const JSONValue& json) {
    std::set<std::string> keys;
    for (const auto& [key, value] : *json.objectValue()) {
        keys.insert(key);
    }
    return keys;
}

TEST(MCPActivityEntryTests, FullEntryRoundTripsWithTheStoredForms) {
    // Values are given by position, so this list has to follow the member order of
    // MCPActivityEntry. Every optional is filled, which makes all ten keys appear in the output.
    MCPActivityEntry entry{entryID,
                           *ISO8601::parse("2025-03-14T09:26:53Z"),
                           "Claude",
                           MCPTransportKind::http,
                           MCPActivityAction::editedScript,
                           scriptID,
                           "Keynote",
                           "3 replacements",
                           snapshotID,
                           true};
    JSONValue json = entry.toJSON();
    // The expected values are spelled out as literals, not built from the constants above, so a
    // change in the stored format fails here even if encoding and decoding still agree with each
    // other.
    EXPECT_EQ(json, JSONValue::object({
                        {"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                        {"timestamp", "2025-03-14T09:26:53Z"},
                        {"clientName", "Claude"},
                        {"transport", "http"},
                        {"action", "editedScript"},
                        {"scriptID", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                        {"targetTitle", "Keynote"},
                        {"detail", "3 replacements"},
                        {"snapshotID", "123E4567-E89B-12D3-A456-426614174000"},
                        {"wasReverted", true},
                    }));
    EXPECT_EQ(MCPActivityEntry::fromJSON(json), entry);
}

TEST(MCPActivityEntryTests, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    MCPActivityEntry entry = bareEntry();
    JSONValue json = entry.toJSON();
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"action", "clientName", "id", "targetTitle", "timestamp",
                                                   "transport", "wasReverted"}));
    EXPECT_EQ(MCPActivityEntry::fromJSON(json), entry);

    for (const char* key : {"scriptID", "detail", "snapshotID"}) {
        (*json.objectValue())[key] = nullptr;
    }
    // The JSON now holds ten keys, three of them null, yet it must decode to the same entry as the
    // seven-key form.
    EXPECT_EQ(MCPActivityEntry::fromJSON(json), entry);
}

TEST(MCPActivityEntryTests, UUIDsReadInEitherCaseAndUnknownKeysAreIgnored) {
    JSONValue json = bareEntry().toJSON();
    (*json.objectValue())["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    (*json.objectValue())["scriptID"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    (*json.objectValue())["futureField"] = JSONValue::array({1, 2});
    MCPActivityEntry entry = MCPActivityEntry::fromJSON(json);
    // The lower-case text must equal a constant parsed from upper case, so the comparison is by
    // UUID value and not by spelling.
    EXPECT_EQ(entry.id, entryID);
    EXPECT_EQ(entry.scriptID, scriptID);
}

TEST(MCPActivityEntryTests, StrictDecodingFailures) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<JSONValue> value; // absent: remove the key
    };
    const Case cases[] = {
        {"no wasReverted", "wasReverted", std::nullopt},
        {"null wasReverted", "wasReverted", JSONValue(nullptr)},
        {"wasReverted as number", "wasReverted", JSONValue(0)},
        {"no id", "id", std::nullopt},
        {"malformed id", "id", JSONValue("6F9619FF-8B86-D011-B42D")},
        {"no timestamp", "timestamp", std::nullopt},
        {"timestamp with fraction", "timestamp", JSONValue("2025-03-14T09:26:53.120Z")},
        {"timestamp as number", "timestamp", JSONValue(1741944413)},
        {"no client name", "clientName", std::nullopt},
        {"unknown transport", "transport", JSONValue("pipe")},
        {"unknown action", "action", JSONValue("archivedScript")},
        {"no target title", "targetTitle", std::nullopt},
        {"malformed script id", "scriptID", JSONValue("not-a-uuid")},
        {"detail as number", "detail", JSONValue(42)},
        {"snapshot id as object", "snapshotID", JSONValue::object({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoded anew for each case, so that an edit made for one row cannot carry over into the
        // next.
        JSONValue json = bareEntry().toJSON();
        if (c.value) {
            (*json.objectValue())[c.key] = *c.value;
        } else {
            json.objectValue()->erase(c.key);
        }
        try {
            MCPActivityEntry::fromJSON(json);
            // Reached only when decoding did not throw, which is itself the failure.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            // Checking the type alone would let an error about another field pass. The "malformed
            // script id" row, for example, needs "scriptID" somewhere in the message.
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace morvane

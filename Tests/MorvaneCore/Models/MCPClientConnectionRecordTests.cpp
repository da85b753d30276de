/*
 * Covers the client record from key derivation to strict decoding. A record built from a client
 * name computes its normalized key, whereas a record decoded from JSON keeps the key it finds, and
 * separate tests hold these two paths apart. The decoding tests share one complete sample object
 * and change one thing at a time. Only the client version may be absent or null, and failures must
 * name the offending key.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPClientConnectionRecord.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// The text must be a valid timestamp, because the parse result is dereferenced without a check.
TimePoint at(std::string_view iso) {
    return *ISO8601::parse(iso);
}

TEST(MCPClientConnectionRecordTests, NormalizeKey) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view key;
    };
    // The fallback applies to what is left after trimming, not just to empty input: " \t" trims to
    // nothing and becomes "unknown-client". Trimming covers Unicode white space such as U+2028 and
    // U+3000, but only at the ends, so the two spaces inside "VS  Code" survive.
    const Case cases[] = {
        {"trimmed and lower-cased", "  Claude Code \n", "claude code"},
        {"empty", "", "unknown-client"},
        {"space and tab", " \t", "unknown-client"},
        {"line breaks only", "\r\n\u2028", "unknown-client"},
        {"inner white space kept", "VS  Code", "vs  code"},
        {"no-break and ideographic spaces trimmed", "\u00A0Cursor\u3000", "cursor"},
        {"non-ASCII lower-cased", "\u00C9COLE", "\u00E9cole"},
        // Full case mapping: capital I with dot above becomes i followed by a combining dot.
        {"full case mapping", "\u0130STANBUL", "i\u0307stanbul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCPClientConnectionRecord::normalizeKey(c.input), c.key);
    }
}

TEST(MCPClientConnectionRecordTests, ConstructorDerivesTheKeyFromTheName) {
    MCPClientConnectionRecord record(" Claude ", MCPTransportKind::http, at("2025-03-14T09:26:53Z"),
                                     at("2025-03-14T10:00:00Z"), 4);
    EXPECT_EQ(record.normalizedKey, "claude");
    EXPECT_EQ(record.id(), "claude");
    // Only the key is normalized; the name keeps its surrounding spaces as given.
    EXPECT_EQ(record.clientName, " Claude ");
    EXPECT_EQ(record.clientVersion, std::nullopt);
    EXPECT_EQ(record.toolCallCount, 4);
}

// Holds all seven fields, the optional version included, so removing or replacing one key leaves
// that key as the sole cause of a failure.
JSONValue sampleJSON() {
    return JSONValue::object({
        {"normalizedKey", "claude"},
        {"clientName", "Claude"},
        {"clientVersion", "0.9.1"},
        {"transport", "http"},
        {"firstConnectedAt", "2025-03-14T09:26:53Z"},
        {"lastSeenAt", "2025-03-14T10:00:00Z"},
        {"toolCallCount", 12},
    });
}

TEST(MCPClientConnectionRecordTests, DecodesEveryFieldAndRoundTrips) {
    MCPClientConnectionRecord record = MCPClientConnectionRecord::fromJSON(sampleJSON());
    EXPECT_EQ(record.normalizedKey, "claude");
    EXPECT_EQ(record.clientName, "Claude");
    EXPECT_EQ(record.clientVersion, "0.9.1");
    EXPECT_EQ(record.transport, MCPTransportKind::http);
    EXPECT_EQ(record.firstConnectedAt, at("2025-03-14T09:26:53Z"));
    EXPECT_EQ(record.lastSeenAt, at("2025-03-14T10:00:00Z"));
    EXPECT_EQ(record.toolCallCount, 12);
    EXPECT_EQ(record.toJSON(), sampleJSON());
}

TEST(MCPClientConnectionRecordTests, StoredKeyIsKeptNotRecomputed) {
    JSONValue json = sampleJSON();
    (*json.objectValue())["normalizedKey"] = "X";
    (*json.objectValue())["clientName"] = "y";
    // The name "y" would normalize to "y", so reading "X" shows that the key came from the JSON,
    // with neither recomputation nor lower-casing.
    MCPClientConnectionRecord record = MCPClientConnectionRecord::fromJSON(json);
    EXPECT_EQ(record.normalizedKey, "X");
    EXPECT_EQ(record.clientName, "y");
    // Writing must keep the stored key too, otherwise a read and write would silently change the
    // record's identity, since id() returns the same text as the key.
    EXPECT_EQ(*record.toJSON().member("normalizedKey"), JSONValue("X"));
}

TEST(MCPClientConnectionRecordTests, AbsentVersionIsLeftOutAndNullReadsAsAbsent) {
    MCPClientConnectionRecord record("Codex", MCPTransportKind::stdio, at("2025-03-14T09:26:53Z"),
                                     at("2025-03-14T09:26:53Z"), 0);
    JSONValue json = record.toJSON();
    EXPECT_EQ(json.member("clientVersion"), nullptr);
    // Seven fields less the absent clientVersion.
    EXPECT_EQ(json.objectValue()->size(), 6u);
    EXPECT_EQ(MCPClientConnectionRecord::fromJSON(json), record);

    (*json.objectValue())["clientVersion"] = nullptr;
    EXPECT_EQ(MCPClientConnectionRecord::fromJSON(json), record);
}

TEST(MCPClientConnectionRecordTests, StrictDecodingFailures) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<JSONValue> value; // absent: remove the key
    };
    // clientVersion has no "missing" row because its absence is legal, but a value of the wrong
    // type is still an error. Timestamps must be whole seconds ending in Z: both the ".5Z" and the
    // "+01:00" forms are refused. The count must be a whole JSON number, so "12" as text fails
    // just as 1.5 does.
    const Case cases[] = {
        {"missing key", "normalizedKey", std::nullopt},
        {"missing name", "clientName", std::nullopt},
        {"missing transport", "transport", std::nullopt},
        {"missing first connection", "firstConnectedAt", std::nullopt},
        {"missing last seen", "lastSeenAt", std::nullopt},
        {"missing count", "toolCallCount", std::nullopt},
        {"null name", "clientName", JSONValue(nullptr)},
        {"unknown transport", "transport", JSONValue("websocket")},
        {"date with fraction", "lastSeenAt", JSONValue("2025-03-14T10:00:00.5Z")},
        {"date with offset", "firstConnectedAt", JSONValue("2025-03-14T10:00:00+01:00")},
        {"count as text", "toolCallCount", JSONValue("12")},
        {"count with fraction", "toolCallCount", JSONValue(1.5)},
        {"version as number", "clientVersion", JSONValue(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per row keeps the edits independent.
        JSONValue json = sampleJSON();
        if (c.value) {
            (*json.objectValue())[c.key] = *c.value;
        } else {
            json.objectValue()->erase(c.key);
        }
        try {
            MCPClientConnectionRecord::fromJSON(json);
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            // The message has to contain the key that was edited, which shows that the intended
            // field caused the failure.
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
        }
    }
    // Kept out of the table because an array has no key to edit or to look for in the message.
    EXPECT_THROW(MCPClientConnectionRecord::fromJSON(JSONValue::array({})), JSONDecodingError);
}

} // namespace
} // namespace morvane

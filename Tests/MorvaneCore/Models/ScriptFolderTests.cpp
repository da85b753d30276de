/*
 * Checks how ScriptFolder is built, read from JSON, written back and compared. One complete JSON
 * text feeds the full decoding, failure, round-trip and equality tests, and the last two kinds
 * alter copies of what they parsed. Default dates are tested twice: with a manual clock, which
 * gives exact values, and with the system clock, which is bracketed by two readings. Tables of
 * named cases carry most of the variation, and the trace set in each loop tells which case failed.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvane {
namespace {

using TimePoint = ScriptFolder::TimePoint;

// Also runs during static initialization, for decodingMoment below, so it must not rely on
// anything a test sets up.
TimePoint at(std::string_view iso) {
    return ISO8601::parse(iso).value();
}

UUID uuid(std::string_view text) {
    return UUID::fromString(text).value();
}

// The values differ from the defaults expected further down (sortOrder is -4, not 0), so a field
// that is skipped in decoding shows up. The id ends in letters to make its case matter, and the
// "color" key must be passed over without an error.
constexpr const char* fullFolderJSON = R"({
    "id": "11111111-2222-4333-8444-55555555abcd",
    "name": "Talks",
    "symbol": "mic.fill",
    "accentHex": "#2563EB",
    "sortOrder": -4,
    "createdAt": "2023-12-31T23:59:59Z",
    "updatedAt": "2024-01-02T00:00:00Z",
    "color": "ignored"
})";

// Fractional seconds, so that a default taken from the clock is told apart from a parsed date.
const TimePoint decodingMoment = at("2024-06-01T12:00:00Z") + std::chrono::milliseconds(250);

// The seventh constructor argument is optional: without it the update time copies the creation
// time, with it the given time stands.
TEST(ScriptFolderConstruction, UpdateTimeDefaultsToCreationTime) {
    ScriptFolder folder(UUID(), "Inbox", "tray", "#000000", 1, at("2024-01-01T00:00:00Z"));
    EXPECT_EQ(folder.updatedAt, at("2024-01-01T00:00:00Z"));
    ScriptFolder updated(UUID(), "Inbox", "tray", "#000000", 1, at("2024-01-01T00:00:00Z"),
                         at("2024-02-01T00:00:00Z"));
    EXPECT_EQ(updated.updatedAt, at("2024-02-01T00:00:00Z"));
}

TEST(ScriptFolderDecoding, ReadsEveryFieldAcceptingLowerCaseIds) {
    ScriptFolder folder = ScriptFolder::fromJSON(JSONValue::parse(fullFolderJSON));
    EXPECT_EQ(folder.id, uuid("11111111-2222-4333-8444-55555555ABCD"));
    EXPECT_EQ(folder.name, "Talks");
    EXPECT_EQ(folder.symbol, "mic.fill");
    EXPECT_EQ(folder.accentHex, "#2563EB");
    EXPECT_EQ(folder.sortOrder, -4);
    EXPECT_EQ(folder.createdAt, at("2023-12-31T23:59:59Z"));
    EXPECT_EQ(folder.updatedAt, at("2024-01-02T00:00:00Z"));
}

// A missing key and an explicit null must act alike. The two dates fall back in a chain: createdAt
// takes the clock, and updatedAt takes createdAt rather than the clock. So a folder created in
// 2022 with no update time gets 2022 for both, although the clock stands in 2024.
TEST(ScriptFolderDecoding, MissingOrNullKeysTakeDefaults) {
    struct Case {
        const char* name;
        const char* json;
        TimePoint createdAt;
        TimePoint updatedAt;
    };
    const std::vector<Case> cases = {
        {"only id and name", R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Ideas"})",
         decodingMoment, decodingMoment},
        {"every optional key null",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Ideas", "symbol": null, "accentHex": null,
             "sortOrder": null, "createdAt": null, "updatedAt": null})",
         decodingMoment, decodingMoment},
        {"creation time without update time",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Ideas", "createdAt": "2022-05-05T05:05:05Z"})",
         at("2022-05-05T05:05:05Z"), at("2022-05-05T05:05:05Z")},
        {"update time without creation time",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Ideas", "updatedAt": "2022-05-05T05:05:05Z"})",
         decodingMoment, at("2022-05-05T05:05:05Z")},
    };
    const ManualClock clock(decodingMoment);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptFolder folder = ScriptFolder::fromJSON(JSONValue::parse(c.json), clock);
        EXPECT_EQ(folder.name, "Ideas");
        EXPECT_EQ(folder.symbol, "folder");
        EXPECT_EQ(folder.accentHex, "#D97706");
        EXPECT_EQ(folder.sortOrder, 0);
        EXPECT_EQ(folder.createdAt, c.createdAt);
        EXPECT_EQ(folder.updatedAt, c.updatedAt);
    }
}

TEST(ScriptFolderDecoding, DefaultTimeComesFromTheSystemClock) {
    const TimePoint before = std::chrono::system_clock::now();
    ScriptFolder folder = ScriptFolder::fromJSON(
        JSONValue::parse(R"({"id": "11111111-2222-4333-8444-555555555555", "name": "A"})"));
    const TimePoint after = std::chrono::system_clock::now();
    EXPECT_LE(before, folder.createdAt);
    EXPECT_LE(folder.createdAt, after);
    // Exact equality holds because updatedAt copies the creation time; a second clock reading
    // could come out later.
    EXPECT_EQ(folder.updatedAt, folder.createdAt);
}

TEST(ScriptFolderDecoding, FailsNamingTheKey) {
    struct Case {
        const char* name;
        const char* key;
        const char* replacement; // JSON text of the member's new value; nullptr removes it
    };
    const std::vector<Case> cases = {
        {"id missing", "id", nullptr},
        {"name missing", "name", nullptr},
        {"id null", "id", "null"},
        {"name null", "name", "null"},
        {"id not a UUID", "id", R"("{11111111-2222-4333-8444-555555555555}")"},
        {"name a number", "name", "5"},
        {"symbol a number", "symbol", "5"},
        {"accentHex a boolean", "accentHex", "true"},
        {"sortOrder fractional", "sortOrder", "1.5"},
        {"sortOrder a string", "sortOrder", R"("1")"},
        {"createdAt not a date", "createdAt", R"("yesterday")"},
        {"updatedAt a number", "updatedAt", "12"},
    };
    const JSONValue valid = JSONValue::parse(fullFolderJSON);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy, so an earlier broken key can't be the one that makes
        // decoding fail.
        JSONValue value = valid;
        if (c.replacement) {
            (*value.objectValue())[c.key] = JSONValue::parse(c.replacement);
        } else {
            value.objectValue()->erase(c.key);
        }
        // The message has to be inspected, so the exception is caught by hand. Reaching
        // ADD_FAILURE means nothing was thrown.
        try {
            ScriptFolder::fromJSON(value);
            ADD_FAILURE() << "decoding succeeded";
        } catch (const JSONDecodingError& error) {
            // The key is searched together with its quotes, so "id" is not found inside a word
            // such as "invalid".
            EXPECT_NE(std::string(error.what()).find('"' + std::string(c.key) + '"'), std::string::npos)
                << error.what();
        }
    }
    // An array has no member to name, so here just the exception type is checked.
    EXPECT_THROW(ScriptFolder::fromJSON(JSONValue::parse("[]")), JSONDecodingError);
}

// Encoding cuts fractions of a second instead of rounding: 600 ms past midnight is written as
// 00:00:00Z, not 00:00:01Z. The id comes out in upper case though it was given in lower case.
TEST(ScriptFolderEncoding, WritesSevenKeysInCanonicalForms) {
    ScriptFolder folder(uuid("11111111-2222-4333-8444-55555555abcd"), "Talks / Keynotes", "mic", "#2563EB", 3,
                        at("2024-01-01T00:00:00Z") + std::chrono::milliseconds(600));
    EXPECT_EQ(folder.toJSON(),
              JSONValue::parse(R"({"accentHex": "#2563EB", "createdAt": "2024-01-01T00:00:00Z",
        "id": "11111111-2222-4333-8444-55555555ABCD", "name": "Talks / Keynotes", "sortOrder": 3, "symbol": "mic",
        "updatedAt": "2024-01-01T00:00:00Z"})"));
    // The round trip uses the folder with whole-second dates, since the one above would lose its
    // 600 ms and compare unequal.
    ScriptFolder decoded = ScriptFolder::fromJSON(JSONValue::parse(fullFolderJSON));
    EXPECT_EQ(ScriptFolder::fromJSON(JSONValue::parse(decoded.toJSON().serialized())), decoded);
}

TEST(ScriptFolderEquality, EveryFieldCountsAndNamesCompareCanonically) {
    const ScriptFolder base = ScriptFolder::fromJSON(JSONValue::parse(fullFolderJSON));
    struct Case {
        const char* name;
        void (*change)(ScriptFolder&);
    };
    // Each change is as small as its field allows to be telling: letter case alone for name and
    // accentHex, one microsecond for updatedAt.
    const std::vector<Case> cases = {
        {"id", [](ScriptFolder& f) { f.id = UUID(); }},
        {"name", [](ScriptFolder& f) { f.name = "talks"; }},
        {"symbol", [](ScriptFolder& f) { f.symbol = "mic"; }},
        {"accentHex", [](ScriptFolder& f) { f.accentHex = "#2563eb"; }},
        {"sortOrder", [](ScriptFolder& f) { f.sortOrder = 4; }},
        {"createdAt", [](ScriptFolder& f) { f.createdAt += std::chrono::seconds(1); }},
        {"updatedAt", [](ScriptFolder& f) { f.updatedAt -= std::chrono::microseconds(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptFolder changed = base;
        c.change(changed);
        EXPECT_NE(changed, base);
    }

    // The same name is spelled with U+00E9 in one folder and with "e" plus U+0301 in the other.
    // Equal folders must hash alike, so the set merges these two and keeps base, which gives 2.
    // The extra parentheses stop the macro from splitting its arguments at the commas in the
    // braces.
    ScriptFolder composed = base;
    composed.name = "R\u00E9sum\u00E9s";
    ScriptFolder decomposed = base;
    decomposed.name = "Re\u0301sume\u0301s";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    EXPECT_EQ((std::unordered_set<ScriptFolder>{composed, decomposed, base}.size()), 2u);
}

} // namespace
} // namespace morvane

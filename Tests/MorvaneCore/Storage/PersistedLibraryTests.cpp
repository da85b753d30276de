/*
 * Holds the JSON form of a PersistedLibrary against literal values, then holds the file route
 * against the in-memory one. toJSON and fromJSON are checked first on hand-written keys,
 * tombstones and broken input. readFile must then give the same library or the same error as
 * parsing and decoding the same file, and writeFile must produce the same bytes as serializing
 * toJSON. Several tests share sampleLibrary and the constants before it; their values reappear as
 * literal strings in the expectations, so the two must change together.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/JSON/JSONFile.h"
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <typeinfo>
#include <variant>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// A whole second on purpose: writing drops fractions, so a date with milliseconds would not
// survive the round trip.
const auto march14 = *ISO8601::parse("2025-03-14T09:26:53Z");
// Despite the names, firstID sorts after secondID (3F against 0A). The encoding test relies on
// this to tell order by id from order of insertion.
const UUID firstID = *UUID::fromString("3F2A9C1B-0000-4000-8000-000000000001");
const UUID secondID = *UUID::fromString("0A000000-0000-4000-8000-000000000002");

// secondID serves as a folder, a script and an entry in both tombstone lists, so the round trip
// also shows that an id shared between lists is kept in each.
PersistedLibrary sampleLibrary() {
    PersistedLibrary library;
    library.folders.emplace_back(secondID, "Talks", "folder", "#D97706", 2, march14, march14 + 60s);
    // The two scripts complement each other: this one has a folder and no optional date, the next
    // has no folder, an empty title and the optional date set.
    library.scripts.emplace_back(firstID, "Keynote", "Hello / world", secondID, true, march14, march14 + 5s,
                                 std::nullopt, 150);
    library.scripts.emplace_back(secondID, "", "# Draft", std::nullopt, false, march14, march14, march14 + 1h,
                                 130);
    library.settings.fontSize = 30;
    library.settings.preferredMicrophoneID = "mic-1";
    library.deletedScriptTombstones = {{firstID, march14}, {secondID, march14 + 2h}};
    library.deletedFolderTombstones = {{secondID, march14 + 3h}};
    return library;
}

TEST(PersistedLibraryTests, EncodesAllFiveKeysWithFlatTombstoneArrays) {
    const JSONValue encoded = sampleLibrary().toJSON();
    const auto* object = encoded.objectValue();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->size(), 5u);
    // Each tombstone takes two neighbouring strings, id then date, so two entries give four
    // elements. secondID comes first although sampleLibrary lists it last, and its date is
    // 09:26:53 plus 2h, hence 11:26:53.
    EXPECT_EQ(*encoded.member("deletedScriptTombstones"),
              JSONValue::array({"0A000000-0000-4000-8000-000000000002", "2025-03-14T11:26:53Z",
                                "3F2A9C1B-0000-4000-8000-000000000001", "2025-03-14T09:26:53Z"}));
    EXPECT_EQ(*encoded.member("deletedFolderTombstones"),
              JSONValue::array({"0A000000-0000-4000-8000-000000000002", "2025-03-14T12:26:53Z"}));
    EXPECT_EQ(encoded.member("scripts")->arrayValue()->size(), 2u);
    // Shows only that the settings are embedded unchanged; their own JSON form is not spelled out
    // here.
    EXPECT_EQ(*encoded.member("settings"), sampleLibrary().settings.toJSON());

    // An empty library still writes its lists as empty arrays, neither leaving the keys out nor
    // writing null.
    const JSONValue empty = PersistedLibrary{}.toJSON();
    EXPECT_EQ(*empty.member("folders"), JSONValue::Array{});
    EXPECT_EQ(*empty.member("scripts"), JSONValue::Array{});
    EXPECT_EQ(*empty.member("deletedScriptTombstones"), JSONValue::Array{});
    EXPECT_EQ(*empty.member("deletedFolderTombstones"), JSONValue::Array{});
}

TEST(PersistedLibraryTests, RoundTripsThroughItsJSONText) {
    const PersistedLibrary library = sampleLibrary();
    const std::string text = library.toJSON().serialized(JSONWriteStyle::pretty);
    EXPECT_EQ(PersistedLibrary::fromJSON(JSONValue::parse(text)), library);
}

TEST(PersistedLibraryTests, MissingAndNullMembersReadAsEmpty) {
    // The third text also shows that unknown keys are ignored, a "version" of 7 included: it
    // neither fails nor changes the result.
    const std::vector<std::string> texts = {
        "{}",
        R"({"folders": null, "scripts": null, "settings": null, "deletedScriptTombstones": null,
            "deletedFolderTombstones": null})",
        R"({"version": 7, "folders": [], "unknown": {"a": 1}})",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PersistedLibrary::fromJSON(JSONValue::parse(text)), PersistedLibrary{});
    }
}

TEST(PersistedLibraryTests, LaterDuplicateTombstoneWins) {
    // The two ids differ only in letter case and parse to the same UUID, so they count as
    // duplicates. The second date, 10:26:53, is march14 + 1h and replaces the first.
    const auto library = PersistedLibrary::fromJSON(JSONValue::parse(R"({"deletedScriptTombstones": [
        "3f2a9c1b-0000-4000-8000-000000000001", "2025-03-14T09:26:53Z",
        "3F2A9C1B-0000-4000-8000-000000000001", "2025-03-14T10:26:53Z"]})"));
    EXPECT_EQ(library.deletedScriptTombstones, (PersistedLibrary::Tombstones{{firstID, march14 + 1h}}));
}

TEST(PersistedLibraryTests, AnyUndecodablePartFailsTheWholeLibrary) {
    // Left without its closing brace so that each case can finish it: "}" alone gives a script
    // lacking targetWPM, while a targetWPM member and then "}" gives a valid one.
    const std::string script = R"({"id": "3F2A9C1B-0000-4000-8000-000000000001", "title": "T", "body": "B",
        "isPinned": false, "createdAt": "2025-03-14T09:26:53Z", "updatedAt": "2025-03-14T09:26:53Z")";
    struct Case {
        const char* name;
        std::string text;
        const char* messagePart;
    };
    // The expected part names where decoding failed, with indexes from zero: a valid script
    // followed by 5 must report scripts[1], not scripts[0].
    const std::vector<Case> cases = {
        {"not an object", "[]", "not a JSON object"},
        {"scripts not an array", R"({"scripts": {}})", "scripts"},
        {"script without targetWPM", R"({"scripts": [)" + script + "}]}", "scripts[0]"},
        {"second script broken", R"({"scripts": [)" + script + R"(, "targetWPM": 1}, 5]})", "scripts[1]"},
        {"folder without name", R"({"folders": [{"id": "3F2A9C1B-0000-4000-8000-000000000001"}]})",
         "folders[0]"},
        {"settings of the wrong type", R"({"settings": {"hoverToPause": 1}})", "hoverToPause"},
        {"odd tombstone array", R"({"deletedScriptTombstones": ["3F2A9C1B-0000-4000-8000-000000000001"]})",
         "deletedScriptTombstones"},
        {"tombstone id not a UUID", R"({"deletedFolderTombstones": ["nope", "2025-03-14T09:26:53Z"]})",
         "deletedFolderTombstones"},
        {"tombstone date malformed",
         R"({"deletedFolderTombstones": ["3F2A9C1B-0000-4000-8000-000000000001", "yesterday"]})",
         "deletedFolderTombstones"},
        {"tombstones as an object", R"({"deletedScriptTombstones": {}})", "deletedScriptTombstones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because only the throw matters. Another exception type, such
            // as a syntax error from a mistyped case, is not caught here and fails the test.
            PersistedLibrary::fromJSON(JSONValue::parse(c.text));
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

TEST(PersistedLibraryTests, FractionsOfASecondAreDroppedOnWriting) {
    PersistedLibrary library;
    // 53.750 seconds must come out as 53; rounding to the nearest second would give 54.
    library.deletedScriptTombstones = {{firstID, march14 + 750ms}};
    EXPECT_EQ(*library.toJSON().member("deletedScriptTombstones"),
              JSONValue::array({"3F2A9C1B-0000-4000-8000-000000000001", "2025-03-14T09:26:53Z"}));
}

// What reading a library gave: the library, or the kind and text of the failure.
using ReadOutcome = std::variant<PersistedLibrary, std::pair<std::string, std::string>>;

// Turns a failure into a value, so that two ways of reading can be compared on errors as well as
// on results. Exceptions of other types pass through. The decoding handler stands first so that it
// would still be chosen if its type derived from JSONError.
template <typename Read> ReadOutcome outcome(Read&& read) {
    try {
        return read();
    } catch (const JSONDecodingError& error) {
        return std::pair<std::string, std::string>{"decoding", error.what()};
    } catch (const JSONError& error) {
        return std::pair<std::string, std::string>{"JSON", error.what()};
    }
}

TEST(PersistedLibraryTests, ReadingAFileDecodesAsParsingThenDecodingDoes) {
    const std::string script = R"({"id": "3F2A9C1B-0000-4000-8000-000000000001", "title": "T", "body": "B",
        "isPinned": false, "createdAt": "2025-03-14T09:26:53Z", "updatedAt": "2025-03-14T09:26:53Z",
        "targetWPM": 150})";
    // Has an id but none of the other members a script needs, so decoding it fails. brokenFolder
    // does the same for folders by lacking a name.
    const std::string brokenScript = R"({"id": "3F2A9C1B-0000-4000-8000-000000000001"})";
    const std::string undatedFolder = R"({"id": "0A000000-0000-4000-8000-000000000002", "name": "Talks"})";
    const std::string brokenFolder = R"({"id": "0A000000-0000-4000-8000-000000000002"})";
    const std::vector<std::string> texts = {
        sampleLibrary().toJSON().serialized(JSONWriteStyle::pretty),
        "{}",
        R"({"folders": null, "scripts": null, "settings": null})",
        R"({"folders": [)" + undatedFolder + R"(], "scripts": [)" + script + "]}",
        // A repeated key keeps its last value, lists decoded earlier included.
        R"({"scripts": [)" + script + R"(], "scripts": []})",
        R"({"scripts": [)" + brokenScript + R"(], "scripts": [)" + script + "]}",
        R"({"scripts": [)" + script + R"(], "scripts": null})",
        R"({"scripts": [)" + script + R"(], "scripts": 5})",
        R"({"scripts": null, "scripts": [)" + brokenScript + "]}",
        // Folders fail before scripts wherever they stand; a syntax error anywhere comes first.
        R"({"scripts": [)" + brokenScript + R"(], "folders": [)" + brokenFolder + "]}",
        R"({"scripts": [)" + script + ", " + brokenScript + R"(], "settings": {"hoverToPause": 1}})",
        R"({"scripts": [)" + brokenScript + R"(], "later": [1,]})",
        // Escaped keys are the same keys; arrays below the root's members are left alone.
        R"({"scr\u0069pts": [)" + script + R"(], "other": [[)" + brokenScript + "]]}",
        R"({"scripts": [)" + script + R"(], "other": {"scripts": [)" + brokenScript + "]}}",
        R"([)" + script + "]",
    };
    testing::TemporaryDirectory directory;
    const std::filesystem::path file = directory.path() / "library.json";
    // Both reads get the same clock, so a date taken from it, say for the folder without dates,
    // cannot differ between them.
    const ManualClock clock(*ISO8601::parse("2026-01-02T03:04:05Z"));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        FileSystem::writeFileAtomically(file, text, FileSystem::Durability::fast);
        const ReadOutcome expected =
            outcome([&] { return PersistedLibrary::fromJSON(JSONFile::read(file), clock); });
        const ReadOutcome actual = outcome([&] { return PersistedLibrary::readFile(file, clock); });
        // Must be an ASSERT: std::get below throws if the variant holds the other alternative.
        ASSERT_EQ(actual.index(), expected.index());
        // Index 1 is the failure pair, so both the kind of error and its full message have to
        // match.
        if (const auto* failure = std::get_if<1>(&expected)) {
            EXPECT_EQ(std::get<1>(actual), *failure);
        } else {
            EXPECT_EQ(std::get<0>(actual), std::get<0>(expected));
        }
    }
}

TEST(PersistedLibraryTests, WritingAFileWritesItsPrettyJSONText) {
    PersistedLibrary large = sampleLibrary();
    // Brings the library to 302 scripts, for a text far longer than the sample's. The quote in
    // each body has to be escaped on writing.
    for (int number = 0; number < 300; ++number) {
        large.scripts.emplace_back(UUID::random(), "Script " + std::to_string(number),
                                   "Body \"" + std::to_string(number), secondID, number % 2 == 0, march14,
                                   march14 + 1s, std::nullopt, 140);
    }
    testing::TemporaryDirectory directory;
    const std::filesystem::path file = directory.path() / "library.json";
    // All three go to the same path in this order, so the short empty library replaces a longer
    // file; leftover bytes from the sample would break the comparison.
    for (const PersistedLibrary& library : {sampleLibrary(), PersistedLibrary{}, large}) {
        library.writeFile(file, FileSystem::Durability::fast);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long texts.
        EXPECT_TRUE(FileSystem::readFile(file) == library.toJSON().serialized(JSONWriteStyle::pretty));
        EXPECT_EQ(PersistedLibrary::readFile(file), library);
    }
}

} // namespace
} // namespace morvane

/*
 * Covers script documents from their derived texts to their stored form. The title and preview are
 * computed from the title and body on request, with line splitting and cutting that follow Unicode
 * rules. Decoding is strict about types and dates and names the key at fault, while encoding
 * writes one canonical form. The last test joins folders, scripts and settings in one library
 * object and checks that a second trip changes nothing.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/PrompterSettings.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvane {
namespace {

using TimePoint = ScriptDocument::TimePoint;

// value() throws on text that does not parse, so a mistyped date in a test fails there instead of
// giving a wrong time.
TimePoint at(std::string_view iso) {
    return ISO8601::parse(iso).value();
}

UUID uuid(std::string_view text) {
    return UUID::fromString(text).value();
}

// Id, dates and pace are fixed, so two scripts made here can differ in title and body alone; the
// equality and hash tests rely on that.
ScriptDocument scriptWith(std::string title, std::string body) {
    return ScriptDocument(uuid("6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234"), std::move(title), std::move(body),
                          std::nullopt, false, at("2024-03-01T09:00:00Z"), at("2024-03-02T10:30:00Z"),
                          std::nullopt, 145);
}

// Returns keys in the object's own iteration order. The value must be an object, because the
// pointer from objectValue() is dereferenced unchecked.
std::vector<std::string> keysOf(const JSONValue& value) {
    std::vector<std::string> keys;
    for (const auto& [key, member] : *value.objectValue()) {
        keys.push_back(key);
    }
    return keys;
}

// --- displayTitle and previewSnippet --------------------------------------------------------

TEST(ScriptDocumentDisplayTitle, PicksTrimmedTitleOrFirstBodyLine) {
    // The title wins if anything is left after trimming. Otherwise the first body line that is not
    // blank is taken, its leading hash marks and the space after them are removed, and it is cut
    // to 80 characters.
    struct Case {
        const char* name;
        std::string title;
        std::string body;
        std::string expected;
    };
    // The 80-character limit applies to a line taken from the body; a title of 200 letters is
    // returned whole.
    const std::string longTitle(200, 'T');
    const std::string hundredLetters(100, 'x');
    // The line is chosen before its marks are removed: "###\nReal text" picks "###", which becomes
    // empty and gives "Untitled Script" without trying the next line. In the grapheme case, 79
    // letters plus e and its accent are 80 characters but 82 bytes, so a cut by bytes or code
    // points would lose the accent.
    const std::vector<Case> cases = {
        {"blank title falls back to heading", "   ", "\n\n## Intro\nHello", "Intro"},
        {"title trimmed of spaces and breaks", " \r\n\tMorning Show \n ", "Body", "Morning Show"},
        {"title trimmed of NEL, ideographic space and line separator", "\u0085\u3000News\u2028", "", "News"},
        {"long title shown whole", longTitle, "", longTitle},
        {"title keeps its own hash marks", "# Notes", "", "# Notes"},
        {"title of line separators only uses the body", "\u2028\u2029", "Fallback", "Fallback"},
        {"bare marks give untitled, later lines ignored", "", "###\nReal text", "Untitled Script"},
        {"marks and trailing spaces give untitled", "", "#   \t\nReal text", "Untitled Script"},
        {"marks removed without a following space", "", "#hashtag news", "hashtag news"},
        {"marks and tabs and spaces removed", "", "##\t  Heading  ", "Heading"},
        {"indented heading", "", " \t# Intro", "Intro"},
        {"hash inside the line stays", "", "Take #2", "Take #2"},
        {"lines empty after trimming are skipped", "", "   \n\t\n\u00A0\nFirst", "First"},
        {"body line cut to 80 characters", "", hundredLetters, std::string(80, 'x')},
        {"empty title and body", "", "", "Untitled Script"},
        {"body of breaks only", "", "\n\r\n\u2028", "Untitled Script"},
        // 79 letters then e + combining acute: the 80th character is two code points.
        {"cut counts grapheme clusters", "", std::string(79, 'a') + "e\u0301zz",
         std::string(79, 'a') + "e\u0301"},
        {"cut keeps an emoji sequence whole", "", std::string(79, 'a') + "\U0001F44D\U0001F3FDtail",
         std::string(79, 'a') + "\U0001F44D\U0001F3FD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptWith(c.title, c.body).displayTitle(), c.expected);
    }
}

TEST(ScriptDocumentPreviewSnippet, JoinsFirstTwoTextLines) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // Two such lines make 201 characters with the joining space. The cut at 140 keeps the first
    // 100, the space, and 39 of the second.
    const std::string hundred(100, 'y');
    // In the first case "# Title" is dropped as a heading, the blank line is skipped, "Second
    // line" is trimmed, and "Third" is left out because two lines are already found. Any line
    // starting with a mark counts as a heading here, even "#tag" with no space.
    const std::vector<Case> cases = {
        {"headings and empty lines skipped, lines trimmed", "# Title\nFirst line\n\n  Second line  \nThird",
         "First line Second line"},
        {"one long line cut to 140", std::string(150, 'z'), std::string(140, 'z')},
        {"joined text cut to 140", hundred + "\n" + hundred, hundred + " " + std::string(39, 'y')},
        {"one line alone", "# Heading\nOnly", "Only"},
        {"lines beginning with a mark are headings", "#tag\n##\n  # Indented\nReal", "Real"},
        {"blank lines skipped", " \t \n\u3000\nText", "Text"},
        {"empty body", "", "No additional text"},
        {"headings only", "# One\n## Two", "No additional text"},
        {"cut counts grapheme clusters", std::string(139, 'a') + "\U0001F44D\U0001F3FDb",
         std::string(139, 'a') + "\U0001F44D\U0001F3FD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptWith("Title", c.body).previewSnippet(), c.expected);
    }
}

TEST(ScriptDocumentBodyLines, EveryLineBreakSplitsAlike) {
    struct Case {
        const char* name;
        std::string separator;
    };
    const std::vector<Case> cases = {
        {"LF", "\n"},
        {"CR LF", "\r\n"},
        {"CR", "\r"},
        {"LINE SEPARATOR", "\u2028"},
        {"PARAGRAPH SEPARATOR", "\u2029"},
        {"NEL", "\u0085"},
        {"VT", "\v"},
        {"FF", "\f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& s = c.separator;
        // With LF the body is "\n# Heading\nAlpha\n\nBeta \nGamma\n". It has an empty line at the
        // start and in the middle, both of which must be skipped, and a third text line that must
        // not reach the preview. A separator that failed to split would run these pieces together.
        ScriptDocument script =
            scriptWith("", s + "# Heading" + s + "Alpha" + s + s + "Beta " + s + "Gamma" + s);
        EXPECT_EQ(script.displayTitle(), "Heading");
        EXPECT_EQ(script.previewSnippet(), "Alpha Beta");
    }
}

// --- JSON decoding ----------------------------------------------------------------------------

constexpr const char* fullScriptJSON = R"({
    "id": "6f1c2a4e-0b7d-4e11-9c3a-2d5e8f901234",
    "title": "Keynote",
    "body": "# Opening\nHello \u00e9 world / [pause]",
    "folderID": "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF",
    "isPinned": true,
    "createdAt": "2024-03-01T09:00:00Z",
    "updatedAt": "2024-03-02T10:30:00Z",
    "deletedAt": "2024-03-05T00:00:01Z",
    "targetWPM": 160,
    "unexpected": {"nested": [1, 2]}
})";

TEST(ScriptDocumentDecoding, ReadsEveryFieldAndIgnoresOtherKeys) {
    JSONValue value = JSONValue::parse(fullScriptJSON);
    // Decoding is tried from a value that must be kept and from one that may be moved from; both
    // have to give the same script.
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "rvalue" : "lvalue");
        // Each pass works on its own copy, since a moved-from tree cannot be relied on afterwards.
        JSONValue copy = value;
        ScriptDocument script =
            moved ? ScriptDocument::fromJSON(std::move(copy)) : ScriptDocument::fromJSON(copy);
        // The JSON holds this id in lower case; letter case in a UUID does not matter when
        // reading.
        EXPECT_EQ(script.id, uuid("6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234"));
        EXPECT_EQ(script.title, "Keynote");
        EXPECT_EQ(script.body, "# Opening\nHello \u00e9 world / [pause]");
        EXPECT_EQ(script.folderID, uuid("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"));
        EXPECT_TRUE(script.isPinned);
        EXPECT_EQ(script.createdAt, at("2024-03-01T09:00:00Z"));
        EXPECT_EQ(script.updatedAt, at("2024-03-02T10:30:00Z"));
        EXPECT_EQ(script.deletedAt, at("2024-03-05T00:00:01Z"));
        // Being trashed follows from having a deletion date; there is no separate flag in the
        // JSON.
        EXPECT_TRUE(script.isTrashed());
        EXPECT_EQ(script.targetWPM, 160);
    }
}

TEST(ScriptDocumentDecoding, OptionalKeysMayBeAbsentOrNull) {
    struct Case {
        const char* name;
        // The text starts with its own comma, so the object stays valid JSON when nothing is
        // added.
        const char* optionalMembers;
    };
    const std::vector<Case> cases = {
        {"absent", ""},
        {"null", R"(, "folderID": null, "deletedAt": null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = R"({"id": "6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234", "title": "", "body": "",
            "isPinned": false, "createdAt": "2024-03-01T09:00:00Z", "updatedAt": "2024-03-01T09:00:00Z",
            "targetWPM": 145)";
        json += c.optionalMembers;
        json += "}";
        ScriptDocument script = ScriptDocument::fromJSON(JSONValue::parse(json));
        EXPECT_FALSE(script.folderID.has_value());
        EXPECT_FALSE(script.deletedAt.has_value());
        EXPECT_FALSE(script.isTrashed());
    }
}

TEST(ScriptDocumentDecoding, FailsNamingTheKey) {
    struct Case {
        const char* name;
        const char* key;
        const char* replacement; // JSON text of the member's new value; nullptr removes it
    };
    // The removed keys are the seven required ones. The two optional keys may be absent or null,
    // but a present value of the wrong type is still an error and is not treated as absent. Dates
    // must be whole seconds ending in Z: fractions, offsets and plain numbers are refused.
    const std::vector<Case> cases = {
        {"id missing", "id", nullptr},
        {"title missing", "title", nullptr},
        {"body missing", "body", nullptr},
        {"isPinned missing", "isPinned", nullptr},
        {"createdAt missing", "createdAt", nullptr},
        {"updatedAt missing", "updatedAt", nullptr},
        {"targetWPM missing", "targetWPM", nullptr},
        {"required key null", "title", "null"},
        {"id not a UUID", "id", R"("6F1C2A4E-0B7D-4E11-9C3A")"},
        {"id a number", "id", "12"},
        {"title a number", "title", "7"},
        {"body an array", "body", R"(["line"])"},
        {"isPinned a number", "isPinned", "1"},
        {"isPinned a string", "isPinned", R"("true")"},
        {"createdAt date only", "createdAt", R"("2024-03-01")"},
        {"createdAt with fraction", "createdAt", R"("2024-03-01T09:00:00.250Z")"},
        {"updatedAt with offset", "updatedAt", R"("2024-03-02T10:30:00+01:00")"},
        {"updatedAt a number", "updatedAt", "1709370000"},
        {"targetWPM fractional", "targetWPM", "145.5"},
        {"targetWPM a string", "targetWPM", R"("145")"},
        {"folderID not a UUID", "folderID", R"("inbox")"},
        {"folderID a number", "folderID", "3"},
        {"deletedAt not a date", "deletedAt", R"("yesterday")"},
        {"deletedAt a boolean", "deletedAt", "false"},
    };
    const JSONValue valid = JSONValue::parse(fullScriptJSON);
    for (const Case& c : cases) {
        for (bool moved : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (moved ? " (rvalue)" : " (lvalue)"));
            // The valid tree is copied for every run, so a change or a move in one does not affect
            // the next.
            JSONValue value = valid;
            if (c.replacement) {
                (*value.objectValue())[c.key] = JSONValue::parse(c.replacement);
            } else {
                value.objectValue()->erase(c.key);
            }
            try {
                // The result is dropped because the throw is what counts here.
                moved ? ScriptDocument::fromJSON(std::move(value)) : ScriptDocument::fromJSON(value);
                ADD_FAILURE() << "decoding succeeded";
            } catch (const JSONDecodingError& error) {
                // The key is looked for with its quotes, since a bare id would also be found
                // inside a word such as "invalid".
                EXPECT_NE(std::string(error.what()).find('"' + std::string(c.key) + '"'), std::string::npos)
                    << error.what();
            }
        }
    }
}

TEST(ScriptDocumentDecoding, IntegralNumberReadsAsTargetPace) {
    // Assigning 150.0 stores a floating-point number rather than an integer. It is accepted
    // because it has no fraction, while 145.5 is refused in the failure table.
    JSONValue value = JSONValue::parse(fullScriptJSON);
    (*value.objectValue())["targetWPM"] = 150.0;
    EXPECT_EQ(ScriptDocument::fromJSON(value).targetWPM, 150);
}

TEST(ScriptDocumentDecoding, NonObjectFails) {
    // Null is accepted for some members but not for the script itself.
    for (const char* json : {"[]", "\"script\"", "null", "3"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ScriptDocument::fromJSON(JSONValue::parse(json)), JSONDecodingError);
    }
}

// --- JSON encoding ----------------------------------------------------------------------------

TEST(ScriptDocumentEncoding, UnfiledActiveScriptWritesSevenKeys) {
    // This script has no folder and no deletion date, and both keys are left out rather than
    // written as null.
    JSONValue json = scriptWith("Title", "Body").toJSON();
    // The keys come out in alphabetical order whatever order the fields were set in, which keeps
    // the written text stable.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"body", "createdAt", "id", "isPinned", "targetWPM",
                                                      "title", "updatedAt"}));
    EXPECT_EQ(json, JSONValue::parse(R"({"body": "Body", "createdAt": "2024-03-01T09:00:00Z",
        "id": "6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234", "isPinned": false, "targetWPM": 145, "title": "Title",
        "updatedAt": "2024-03-02T10:30:00Z"})"));
}

TEST(ScriptDocumentEncoding, FiledTrashedScriptWritesNineKeysInCanonicalForms) {
    // The input is deliberately not canonical: lower-case ids come out in upper case, and the 999
    // milliseconds are cut off, so the time stays at 09:00:00 and is not rounded up to 09:00:01.
    ScriptDocument script(uuid("6f1c2a4e-0b7d-4e11-9c3a-2d5e8f901234"), "T", "B",
                          uuid("a1b2c3d4-e5f6-4711-8899-aabbccddeeff"), true,
                          at("2024-03-01T09:00:00Z") + std::chrono::milliseconds(999),
                          at("2024-03-02T10:30:00Z"), at("2024-03-05T00:00:01Z"), 160);
    EXPECT_EQ(script.toJSON(), JSONValue::parse(R"({"body": "B", "createdAt": "2024-03-01T09:00:00Z",
        "deletedAt": "2024-03-05T00:00:01Z", "folderID": "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF",
        "id": "6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234", "isPinned": true, "targetWPM": 160, "title": "T",
        "updatedAt": "2024-03-02T10:30:00Z"})"));
}

TEST(ScriptDocumentEncoding, RoundTripsThroughText) {
    // Starting from decoded data means whole-second times, so the loss of fractions when writing
    // cannot disturb the comparison.
    ScriptDocument script = ScriptDocument::fromJSON(JSONValue::parse(fullScriptJSON));
    std::string text = script.toJSON().serialized(JSONWriteStyle::pretty);
    EXPECT_EQ(ScriptDocument::fromJSON(JSONValue::parse(text)), script);
}

// --- Equality and hashing ---------------------------------------------------------------------

TEST(ScriptDocumentEquality, EveryFieldCounts) {
    // This script has both a folder and a deletion date, so that resetting them below is a real
    // change.
    const ScriptDocument base = ScriptDocument::fromJSON(JSONValue::parse(fullScriptJSON));
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(ScriptDocument&);
    };
    // A single millisecond in createdAt makes two scripts unequal although both would be written
    // as the same JSON date. A new field needs a row here to prove that equality looks at it.
    const std::vector<Case> cases = {
        {"id", [](ScriptDocument& s) { s.id = UUID(); }},
        {"title", [](ScriptDocument& s) { s.title = "keynote"; }},
        {"body", [](ScriptDocument& s) { s.body += " "; }},
        {"folderID", [](ScriptDocument& s) { s.folderID.reset(); }},
        {"isPinned", [](ScriptDocument& s) { s.isPinned = false; }},
        {"createdAt", [](ScriptDocument& s) { s.createdAt += std::chrono::milliseconds(1); }},
        {"updatedAt", [](ScriptDocument& s) { s.updatedAt += std::chrono::seconds(1); }},
        {"deletedAt", [](ScriptDocument& s) { s.deletedAt.reset(); }},
        {"targetWPM", [](ScriptDocument& s) { s.targetWPM = 161; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDocument changed = base;
        c.change(changed);
        // Both operators are called directly, so that == and != are seen to agree.
        EXPECT_FALSE(changed == base);
        EXPECT_TRUE(changed != base);
    }
}

TEST(ScriptDocumentEquality, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
    };
    // Each pair has different bytes but the same Unicode canonical form: an accented letter as one
    // or two code points, two marks in either order, and the Kelvin sign, which decomposes to the
    // letter K.
    const std::vector<Case> cases = {
        {"precomposed and decomposed", "Caf\u00E9 notes", "Cafe\u0301 notes"},
        {"mark order", "q\u0323\u0307", "q\u0307\u0323"},
        {"Kelvin sign and ASCII K", "\u212A", "K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDocument a = scriptWith(c.a, c.a);
        ScriptDocument b = scriptWith(c.b, c.b);
        EXPECT_EQ(a, b);
        // Equal scripts must share a hash; otherwise the set below could put them in different
        // buckets and keep both.
        EXPECT_EQ(a.hash(), b.hash());
        EXPECT_EQ((std::unordered_set<ScriptDocument>{a, b}.size()), 1u);
    }
    EXPECT_NE(scriptWith("caf\u00E9", ""), scriptWith("Caf\u00E9", "")) << "equivalence is not case folding";
}

// --- A whole library object -------------------------------------------------------------------

TEST(LibraryRecordCoding, LibraryObjectRoundTripsThroughDecodeAndEncode) {
    // The input mixes complete and sparse records: the second folder has no symbol, colour, sort
    // order or update date, the settings name a few keys, and one script has a key the decoder
    // does not know.
    constexpr const char* library = R"({
  "folders": [
    {"id": "11111111-2222-4333-8444-555555555555", "name": "Talks \/ Keynotes", "symbol": "mic",
     "accentHex": "#2563EB", "sortOrder": 2, "createdAt": "2023-12-31T23:59:59Z",
     "updatedAt": "2024-01-02T00:00:00Z"},
    {"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "name": "Caf\u00e9", "createdAt": "2024-01-01T00:00:00Z"}
  ],
  "scripts": [
    {"id": "6F1C2A4E-0B7D-4E11-9C3A-2D5E8F901234", "title": "", "body": "## Welcome\r\nHi \ud83d\udc4b [pause]\n**Bold** move",
     "folderID": "11111111-2222-4333-8444-555555555555", "isPinned": true, "createdAt": "2024-02-01T08:00:00Z",
     "updatedAt": "2024-02-01T08:05:00Z", "targetWPM": 150},
    {"id": "0F1C2A4E-0B7D-4E11-9C3A-2D5E8F901299", "title": "Old draft", "body": "", "isPinned": false,
     "createdAt": "2024-02-01T08:00:00Z", "updatedAt": "2024-02-01T08:00:00Z", "deletedAt": "2024-02-03T12:00:00Z",
     "targetWPM": 145, "futureField": true}
  ],
  "settings": {"overlayWidth": 512.5, "fontStyle": "serif", "speechEngine": "parakeetRealtimeEOU",
               "countdownSeconds": 5, "preferredMicrophoneID": "USB Mic", "preferredLocaleIdentifier": "de_DE",
               "mcpHTTPPort": 50000, "iCloudSyncEnabled": false}
})";
    struct Library {
        std::vector<ScriptFolder> folders;
        std::vector<ScriptDocument> scripts;
        PrompterSettings settings;
    };
    // The value is taken by copy or move, so the lambda may move scripts out of the tree without
    // touching anything the caller still holds.
    auto decode = [](JSONValue value) {
        Library decoded;
        JSONValue::Object& object = *value.objectValue();
        for (JSONValue& folder : *object.at("folders").arrayValue()) {
            decoded.folders.push_back(ScriptFolder::fromJSON(folder));
        }
        for (JSONValue& script : *object.at("scripts").arrayValue()) {
            // Moving lets the decoder take over a script's text, after which this element of the
            // tree must not be read again.
            decoded.scripts.push_back(ScriptDocument::fromJSON(std::move(script)));
        }
        decoded.settings = PrompterSettings::fromJSON(object.at("settings"));
        return decoded;
    };
    auto encode = [](const Library& decoded) {
        JSONValue::Array folders, scripts;
        for (const ScriptFolder& folder : decoded.folders) {
            folders.push_back(folder.toJSON());
        }
        for (const ScriptDocument& script : decoded.scripts) {
            scripts.push_back(script.toJSON());
        }
        return JSONValue::object({{"folders", std::move(folders)},
                                  {"scripts", std::move(scripts)},
                                  {"settings", decoded.settings.toJSON()}})
            .serialized(JSONWriteStyle::pretty);
    };

    Library first = decode(JSONValue::parse(library));
    ASSERT_EQ(first.folders.size(), 2u);
    ASSERT_EQ(first.scripts.size(), 2u);
    EXPECT_EQ(first.folders[0].name, "Talks / Keynotes");
    // A folder stored without an update date takes its creation date.
    EXPECT_EQ(first.folders[1].updatedAt, at("2024-01-01T00:00:00Z"));
    // The first line, "## Welcome", serves as the title because the stored title is empty, and CR
    // LF ends it cleanly.
    EXPECT_EQ(first.scripts[0].displayTitle(), "Welcome");
    // The preview skips that heading and joins the next two lines. The escaped surrogate pair has
    // become one emoji, and pause marks and asterisks are left as they are.
    EXPECT_EQ(first.scripts[0].previewSnippet(), "Hi \U0001F44B [pause] **Bold** move");
    EXPECT_TRUE(first.scripts[1].isTrashed());
    EXPECT_EQ(first.settings.overlayWidth, 512.5);
    EXPECT_EQ(first.settings.speechEngine, SpeechEngineKind::parakeetRealtimeEOU);
    // The locale is given in the input, so this holds whatever the default locale of the machine
    // is.
    EXPECT_EQ(first.settings.preferredLocaleIdentifier, "de_DE");

    std::string text = encode(first);
    Library second = decode(JSONValue::parse(text));
    EXPECT_EQ(second.folders, first.folders);
    EXPECT_EQ(second.scripts, first.scripts);
    EXPECT_EQ(second.settings, first.settings);
    // Writing the second copy gives the same text to the byte, so loading and saving an unchanged
    // library does not alter it.
    EXPECT_EQ(encode(second), text);
    // JSON allows a slash with or without a backslash. The parser drops it, as the folder name
    // above shows, and the writer puts it back.
    EXPECT_NE(text.find("Talks \\/ Keynotes"), std::string::npos) << "slashes are escaped when written";
    // Text from a key the decoder does not know is lost on the next write.
    EXPECT_EQ(text.find("futureField"), std::string::npos) << "unknown keys are not carried";
}

} // namespace
} // namespace morvane

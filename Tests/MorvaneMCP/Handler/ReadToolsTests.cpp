/*
 * Checks the MCP tools that read the script library by sending JSON-RPC text through a handler and
 * comparing the replies with literal values for order, counts, rounding and error wording. The
 * tests save a library to a temporary directory first, in SetUp or in the test body, and the
 * handler then answers from what was stored, so a save has to come before the calls that depend on
 * it. Results pass through the base fixture's helpers, which also check the reply envelope, so a
 * test body looks only at the structured content or the error message. The closing tests leave the
 * library missing or make it unreadable, the latter with a second handler on its own directory.
 */
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "ReadToolsFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using testing::ReadToolsFixture;

// `count` spoken words.
std::string words(int count) {
    // Holds only letters and single spaces, so callers can splice the result into a JSON string
    // without escaping. The separator goes before each word except the first: words(3) is "word
    // word word", with no space at either end.
    std::string text;
    for (int index = 0; index < count; ++index) {
        text += index == 0 ? "word" : " word";
    }
    return text;
}

// Seven scripts chosen so that pinning, deletion, folder and date pull in different directions.
// Pinned are 2, 5 and 6; deleted are 4 and 6; folder 10 holds 2 and 6, folder 11 holds 3 and 5,
// and 1, 4 and 7 have no folder. Changing one of them shifts several expected lists below.
class ListScriptsTests : public ReadToolsFixture {
protected:
    void SetUp() override {
        PersistedLibrary library;
        library.folders.push_back(folder(10, "Ideas", 1));
        library.folders.push_back(folder(11, "Talks", 0));
        // Appends to the local library by reference, so all additions must come before save. The
        // order of the calls is the library order that decides ties.
        auto add = [&](int number, std::int64_t updated, bool pinned, bool trashed,
                       std::optional<int> folderNumber) {
            ScriptDocument value = script(number, "Script " + std::to_string(number), "Body.", updated);
            value.isPinned = pinned;
            if (trashed) {
                // The deletion time equals the update time, so a deleted script has a single date
                // to reason about when the expected orders are worked out.
                value.deletedAt = at(updated);
            }
            if (folderNumber) {
                value.folderID = id(*folderNumber);
            }
            library.scripts.push_back(value);
        };
        add(1, 10, false, false, std::nullopt);
        add(2, 30, true, false, 10);
        add(3, 20, false, false, 11);
        add(4, 40, false, true, std::nullopt);
        add(5, 25, true, false, 11);
        // Both pinned and deleted, and the latest update of all, so it shows which of the three
        // properties decides its place in a list.
        add(6, 50, true, true, 10);
        add(7, 20, false, false, std::nullopt); // same date as 3, later in the library
        save(library);
    }

    // Keeps the given order, since the results are compared as ordered lists and not as sets.
    std::vector<std::string> ids(std::initializer_list<int> numbers) {
        std::vector<std::string> texts;
        for (int number : numbers) {
            texts.push_back(idText(number));
        }
        return texts;
    }
};

TEST_F(ListScriptsTests, SelectsSortsAndLimits) {
    // Well formed as a UUID but naming no stored folder. That gives an empty list, whereas a
    // malformed folder_id is an error.
    const std::string unknownFolder = "0000000D-0000-4000-8000-000000000099";
    struct Case {
        std::string arguments;
        std::vector<std::string> expected;
    };
    // Without arguments 4 and 6 drop out as deleted, leaving 2 (30) and 5 (25) pinned, then 3 and
    // 7 (both 20) and 1 (10). A limit of 2.9 is cut to 2, while 0, -3, the string "2" and 1e300
    // still yield all five. The flags need a real JSON true; "true" and 1 count as unset. A usable
    // folder_id beats folder_name, but the number 5 is passed over and the name decides. With
    // deleted scripts included, 6 follows the pinned active ones and then sorts by date ahead of
    // 4.
    const std::vector<Case> cases = {
        // Pinned first, each group latest update first, equal dates in library order.
        {"{}", ids({2, 5, 3, 7, 1})},
        {R"({"limit":2})", ids({2, 5})},
        {R"({"limit":2.9})", ids({2, 5})},
        {R"({"limit":0})", ids({2, 5, 3, 7, 1})},
        {R"({"limit":-3})", ids({2, 5, 3, 7, 1})},
        {R"({"limit":5})", ids({2, 5, 3, 7, 1})},
        {R"({"limit":50})", ids({2, 5, 3, 7, 1})},
        {R"({"limit":"2"})", ids({2, 5, 3, 7, 1})},
        {R"({"limit":1e300})", ids({2, 5, 3, 7, 1})},
        {R"({"pinned_only":true})", ids({2, 5})},
        {R"({"pinned_only":"true","include_trashed":1})", ids({2, 5, 3, 7, 1})},
        {R"({"pinned_only":true,"include_trashed":true})", ids({2, 5, 6})},
        // Without pinned scripts, scripts in Recently Deleted interleave by date.
        {R"({"folder_id":"unfiled","include_trashed":true})", ids({4, 7, 1})},
        {R"({"folder_id":"UNFILED"})", ids({7, 1})},
        {R"({"folder_id":"None"})", ids({7, 1})},
        {R"({"folder_id":")" + idText(11) + R"("})", ids({5, 3})},
        {R"({"folder_id":")" + id(11).lowercaseString() + R"(","folder_name":"Ideas"})", ids({5, 3})},
        {R"({"folder_id":")" + unknownFolder + R"("})", {}},
        {R"({"folder_id":"","folder_name":"ideas"})", ids({2})},
        {R"({"folder_id":5,"folder_name":"TALKS"})", ids({5, 3})},
        {R"({"folder_name":"Talks","limit":1})", ids({5})},
        // Pinned active scripts lead scripts in Recently Deleted (the pairwise rules alone would
        // contradict each other here).
        {R"({"include_trashed":true})", ids({2, 5, 6, 4, 3, 7, 1})},
        {R"({"include_trashed":true,"folder_name":"ideas"})", ids({2, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const JSONValue result = call("list_scripts", c.arguments);
        EXPECT_EQ(scriptIDs(result), c.expected);
        // The count covers the entries returned, after filtering and limiting: a limit of 2 gives
        // 2, although five scripts match.
        EXPECT_EQ(member(result, "count"), JSONValue(static_cast<std::int64_t>(c.expected.size())));
    }
}

// Leading spaces are significant in both folder arguments, unlike in a search query or a
// script_id, where surrounding whitespace is removed.
TEST_F(ListScriptsTests, FolderArgumentsAreUsedUntrimmed) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    // With its space, " unfiled" is no longer the keyword, so it is parsed as a UUID and fails.
    // The message repeats the argument exactly, hence two spaces after the colon. The keyword
    // belongs to folder_id only; as a folder_name, "unfiled" is looked up like any other name and
    // not found.
    const std::vector<Case> cases = {
        {R"({"folder_id":" unfiled"})", "Invalid folder_id UUID:  unfiled"},
        {R"({"folder_id":"12345"})", "Invalid folder_id UUID: 12345"},
        {R"({"folder_name":" Talks"})", "No folder found named \" Talks\"."},
        {R"({"folder_name":"unfiled"})", "No folder found named \"unfiled\"."},
        {R"({"folder_name":"Nope","folder_id":""})", "No folder found named \"Nope\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(callError("list_scripts", c.arguments), c.message);
    }
}

TEST_F(ListScriptsTests, EntriesAreSummariesWithFolderNames) {
    // The limit leaves just script 2, the latest pinned active script, which sits in folder 10,
    // "Ideas".
    const JSONValue result = call("list_scripts", R"({"limit":1})");
    // A reference into result, which therefore has to stay a named variable for as long as first
    // is used.
    const JSONValue& first = (*result.member("scripts")->arrayValue())[0];
    EXPECT_EQ(member(first, "folder_name"), JSONValue("Ideas"));
    EXPECT_EQ(member(first, "is_pinned"), JSONValue(true));
    EXPECT_EQ(member(first, "preview"), JSONValue("Body."));
    // The body has no heading line, so it has no sections.
    EXPECT_EQ(member(first, "section_count"), JSONValue(0));
    // Summaries carry a preview in place of the body; a client gets the full text through
    // get_script.
    EXPECT_EQ(first.member("body"), nullptr);
}

// --- search_scripts ---------------------------------------------------------------------------

class SearchScriptsTests : public ReadToolsFixture {
protected:
    void SetUp() override {
        PersistedLibrary library;
        library.scripts.push_back(script(1, "Hello World", "Nothing here.", 10));
        library.scripts.push_back(script(2, "Notes", "Say HELLO to all.", 30));
        library.scripts.push_back(script(3, "Café talk", "Menu.", 20));
        // Updated last among the scripts containing "hello", so it leads the list once deleted
        // scripts are included and is missing otherwise.
        ScriptDocument trashed = script(4, "hello again", "Old.", 40);
        trashed.deletedAt = at(45);
        library.scripts.push_back(trashed);
        library.scripts.push_back(script(5, "", "", 50)); // displayed as "Untitled Script"
        // Shares update time 30 with script 2 and comes later in the library, so it follows 2 in
        // results. The match for "hello" lies beyond a heading and a line break.
        library.scripts.push_back(script(6, "Intro", "# Welcome\nShalom, hello.", 30));
        save(library);
    }
};

TEST_F(SearchScriptsTests, FindsTitleOrBodyCaseInsensitivelyLatestFirst) {
    struct Case {
        const char* arguments;
        const char* echoed;
        std::vector<int> expected;
    };
    // "hello" is in the title of 1 and the bodies of 2 and 6, giving 2, 6, 1 by date. The
    // backslashes sit in raw C++ strings, so it is the JSON parser that turns them into a tab and
    // a newline. The echoed query is trimmed but keeps its case. Accents count, so "cafe" misses
    // "Café", yet "CAFÉ" finds it, which needs case folding beyond ASCII. "M, H" matches inside
    // "Shalom, hello", so the search is for a plain substring, not for whole words.
    const std::vector<Case> cases = {
        {R"({"query":"hello"})", "hello", {2, 6, 1}},
        {R"({"query":" \tHELLO\n"})", "HELLO", {2, 6, 1}},
        {R"({"query":"hello","include_trashed":true})", "hello", {4, 2, 6, 1}},
        {R"({"query":"hello","include_trashed":"true"})", "hello", {2, 6, 1}},
        {R"({"query":"cafe"})", "cafe", {}},
        {R"({"query":"CAFÉ"})", "CAFÉ", {3}},
        {R"({"query":"untitled"})", "untitled", {}}, // display titles are not searched
        {R"({"query":"welcome"})", "welcome", {6}},
        {R"({"query":"M, H"})", "M, H", {6}},
        {R"({"query":"zebra"})", "zebra", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const JSONValue result = call("search_scripts", c.arguments);
        std::vector<std::string> expected;
        for (int number : c.expected) {
            expected.push_back(idText(number));
        }
        EXPECT_EQ(scriptIDs(result), expected);
        EXPECT_EQ(member(result, "query"), JSONValue(c.echoed));
        EXPECT_EQ(member(result, "count"), JSONValue(static_cast<std::int64_t>(expected.size())));
    }
}

TEST_F(SearchScriptsTests, QueryIsRequired) {
    // A query of whitespace alone, or of any type other than string, is treated the same as a
    // missing one. An array is not searched for its items.
    for (const char* arguments : {"{}", R"({"query":"   "})", R"({"query":"\n"})", R"({"query":5})",
                                  R"({"query":null})", R"({"query":["hello"]})"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(callError("search_scripts", arguments), "Missing required parameter: query");
    }
}

// --- get_script ---------------------------------------------------------------------------------

class GetScriptTests : public ReadToolsFixture {};

// The expected objects come from the same view function the production code offers, so this pins
// which script is found and that its detail object arrives unchanged after a save and a load, not
// the value of each field.
TEST_F(GetScriptTests, AnswersTheDetailObjectOfAnyScript) {
    PersistedLibrary library;
    library.folders.push_back(folder(10, "Ideas"));
    ScriptDocument active = script(1, "Launch", "# Intro\nHello.", 5);
    active.folderID = id(10);
    ScriptDocument trashed = script(2, "Old", "Gone.", 6);
    trashed.deletedAt = at(7);
    // Copies both documents, so active and trashed stay usable for building the expected objects.
    library.scripts = {active, trashed};
    save(library);

    // Must come from the library that was saved, since the detail object takes folder names from
    // this map.
    const ScriptViews::FolderNameMap names = ScriptViews::folderNameMap(library);
    EXPECT_EQ(call("get_script", R"({"script_id":")" + idText(1) + R"("})"),
              ScriptViews::scriptDetailJSON(active, names, handler.repository()));
    // The title lookup ignores case but matches the complete title.
    EXPECT_EQ(call("get_script", R"({"title":"launch"})"),
              ScriptViews::scriptDetailJSON(active, names, handler.repository()));

    // The plain "id" key works as well as "script_id", and a lookup reaches deleted scripts
    // without any flag.
    const JSONValue detail = call("get_script", R"({"id":")" + id(2).lowercaseString() + R"("})");
    EXPECT_EQ(detail, ScriptViews::scriptDetailJSON(trashed, names, handler.repository()));
    EXPECT_EQ(member(detail, "is_trashed"), JSONValue(true));
    // The key is left out altogether for a deleted script, not set to null.
    EXPECT_EQ(detail.member("markdown_mirror_path"), nullptr);
}

TEST_F(GetScriptTests, LookupFailuresAreToolErrors) {
    save(PersistedLibrary{});
    const std::string unknown = idText(42);
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The id in " x1 " is trimmed before it is parsed, so the message shows it without spaces. A
    // malformed id and a well-formed unknown one have different messages, which lets a client tell
    // a typing mistake from a script that does not exist.
    const std::vector<Case> cases = {
        {"{}", "Provide script_id (preferred) or an exact title to identify the script."},
        {R"({"script_id":" x1 "})", "Invalid script_id UUID: x1"},
        {R"({"script_id":")" + unknown + R"("})", "No script found with id " + unknown + "."},
        {R"({"title":"Launch"})", "No script found with title \"Launch\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(callError("get_script", c.arguments), c.message);
    }
}

// --- analyze_script -----------------------------------------------------------------------------

class AnalyzeScriptTests : public ReadToolsFixture {
protected:
    // Three stored paces: 180, one above the accepted range, and the 145 that the script helper
    // assigns. The 90 and 26 words come out as whole seconds at the paces used below.
    void SetUp() override {
        PersistedLibrary library;
        ScriptDocument paced = script(1, "Paced", words(90), 0);
        paced.targetWPM = 180;
        // The name "Too Fast" exists only as a heading in the body. Analysis still finds the
        // script by it and reports it as the title, while its words are left out of the 26 spoken
        // ones.
        ScriptDocument fast = script(2, "", "# Too Fast\n" + words(26), 0);
        fast.targetWPM = 300; // stored out of range
        ScriptDocument trashed = script(3, "Binned", "One two.", 0);
        trashed.deletedAt = at(1);
        library.scripts = {paced, fast, trashed};
        save(library);
    }
};

TEST_F(AnalyzeScriptTests, DraftTextResultIsComplete) {
    EXPECT_EQ(
        call("analyze_script", R"({"text":"# A\nOne two [pause] three.\n\n## B\nFour."})"),
        JSONValue::object({
            {"spoken_word_count", 4},
            {"stage_cue_count", 1},
            {"section_count", 2},
            {"target_wpm", 145},
            {"estimated_duration_seconds", 1.7},
            {"estimated_duration_formatted", "0:02"},
            {"sections",
             JSONValue::array({
                 JSONValue::object({{"title", "A"}, {"level", 1}, {"word_index", 0}, {"line_number", 1}}),
                 JSONValue::object({{"title", "B"}, {"level", 2}, {"word_index", 3}, {"line_number", 4}}),
             })},
        }));
    // A draft without words is a valid input: the analysis reports zeros and an empty section list
    // and does not fall back to the script lookup.
    EXPECT_EQ(call("analyze_script", R"({"text":""})"), JSONValue::object({
                                                            {"spoken_word_count", 0},
                                                            {"stage_cue_count", 0},
                                                            {"section_count", 0},
                                                            {"target_wpm", 145},
                                                            {"estimated_duration_seconds", 0.0},
                                                            {"estimated_duration_formatted", "0:00"},
                                                            {"sections", JSONValue::array({})},
                                                        }));
}

TEST_F(AnalyzeScriptTests, PaceAndDurationOfDraftsAndStoredScripts) {
    struct Case {
        std::string arguments;
        std::int64_t words;
        std::int64_t pace;
        double seconds;
        const char* formatted;
        std::optional<int> script; // the stored script analysed
    };
    // Seconds are words * 60 / pace, rounded to one decimal: 250 * 60 / 145 = 103.45 gives 103.4,
    // shown as 1:43. The pace is held between 60 and 260, so 30 becomes 60 and 1000 becomes 260. A
    // fraction is cut, 120.9 to 120, and a pace given as a string is ignored. The clock form
    // rounds to the nearest second with halves going up: 1.5 shows as 0:02 and 0.4 as 0:00. A text
    // of 7 is not a string, so the title lookup takes over.
    const std::vector<Case> cases = {
        {R"({"text":")" + words(100) + R"("})", 100, 145, 41.4, "0:41", std::nullopt},
        {R"({"text":")" + words(145) + R"("})", 145, 145, 60.0, "1:00", std::nullopt},
        {R"({"text":")" + words(250) + R"("})", 250, 145, 103.4, "1:43", std::nullopt},
        {R"({"text":")" + words(10) + R"(","target_wpm":30})", 10, 60, 10.0, "0:10", std::nullopt},
        {R"({"text":")" + words(26) + R"(","target_wpm":1000})", 26, 260, 6.0, "0:06", std::nullopt},
        {R"({"text":")" + words(29) + R"(","target_wpm":"120"})", 29, 145, 12.0, "0:12", std::nullopt},
        {R"({"text":")" + words(3) + R"(","target_wpm":120.9})", 3, 120, 1.5, "0:02", std::nullopt},
        // Text wins over any lookup argument, even one that names no script.
        {R"({"text":"One.","script_id":")" + idText(77) + R"("})", 1, 145, 0.4, "0:00", std::nullopt},
        {R"({"text":"One.","script_id":"bad"})", 1, 145, 0.4, "0:00", std::nullopt},
        // Stored scripts: their own pace unless one is given, clamped either way.
        {R"({"script_id":")" + idText(1) + R"("})", 90, 180, 30.0, "0:30", 1},
        {R"({"script_id":")" + idText(1) + R"(","target_wpm":90})", 90, 90, 60.0, "1:00", 1},
        {R"({"script_id":")" + idText(1) + R"(","target_wpm":"90"})", 90, 180, 30.0, "0:30", 1},
        {R"({"title":"too fast"})", 26, 260, 6.0, "0:06", 2},
        {R"({"text":7,"title":"PACED"})", 90, 180, 30.0, "0:30", 1},
        {R"({"script_id":")" + idText(3) + R"("})", 2, 145, 0.8, "0:01", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const JSONValue result = call("analyze_script", c.arguments);
        EXPECT_EQ(member(result, "spoken_word_count"), JSONValue(c.words));
        EXPECT_EQ(member(result, "target_wpm"), JSONValue(c.pace));
        EXPECT_EQ(member(result, "estimated_duration_seconds"), JSONValue(c.seconds));
        EXPECT_EQ(member(result, "estimated_duration_formatted"), JSONValue(c.formatted));
        if (c.script) {
            EXPECT_EQ(member(result, "script_id"), JSONValue(idText(*c.script)));
            // Indexed by script number, which starts at 1, so the first entry is only a
            // placeholder. A new stored script in the table needs its title added here.
            const char* titles[] = {"", "Paced", "Too Fast", "Binned"};
            EXPECT_EQ(member(result, "title"), JSONValue(titles[*c.script]));
        } else {
            // A draft result names no script, even when the call also carried a script_id.
            EXPECT_EQ(result.member("script_id"), nullptr);
            EXPECT_EQ(result.member("title"), nullptr);
        }
    }
}

TEST_F(AnalyzeScriptTests, WithoutTextTheLookupMustSucceed) {
    EXPECT_EQ(callError("analyze_script", "{}"),
              "Provide script_id (preferred) or an exact title to identify the script.");
    // A null text counts as no text, so the title is looked up and its failure is what the caller
    // sees.
    EXPECT_EQ(callError("analyze_script", R"({"text":null,"title":"Nope"})"),
              "No script found with title \"Nope\".");
}

// --- list_folders -------------------------------------------------------------------------------

class ListFoldersTests : public ReadToolsFixture {};

// Folders sort by sort_order, then by name without regard to case, then by library order. "beta"
// is stored first but comes last, because Zed has the lower sort_order and both Alphas precede it
// by name.
TEST_F(ListFoldersTests, FoldersInOrderWithActiveScriptCounts) {
    PersistedLibrary library;
    library.folders.push_back(folder(10, "beta", 1));
    library.folders.push_back(folder(11, "Zed", 0));
    library.folders.push_back(folder(12, "Alpha", 1));
    library.folders.push_back(folder(13, "alpha", 1)); // equal to "Alpha" in order: keeps its place
    auto add = [&](int number, std::optional<int> folderNumber, bool trashed) {
        ScriptDocument value = script(number, "S", "Body.");
        if (folderNumber) {
            value.folderID = id(*folderNumber);
        }
        if (trashed) {
            value.deletedAt = at(1);
        }
        library.scripts.push_back(value);
    };
    add(1, 10, false);
    add(2, 10, false);
    add(3, 10, true);            // counted as trashed only
    add(4, std::nullopt, false); // unfiled
    add(5, std::nullopt, true);
    add(6, 99, false); // a folder that does not exist: counted nowhere
    add(7, 12, false);
    save(library);

    // Symbol and accent are the constants the folder helper gives every folder, so only the
    // varying fields are parameters.
    auto folderObject = [](int number, const char* name, std::int64_t sortOrder, std::int64_t count) {
        return JSONValue::object({{"id", idText(number)},
                                  {"name", name},
                                  {"symbol", "mic"},
                                  {"accent_hex", "#0EA5E9"},
                                  {"sort_order", sortOrder},
                                  {"script_count", count}});
    };
    // Five scripts are active, but the counts add up to four: two in beta, one in Alpha and one
    // unfiled, as script 6 points to an unknown folder. The comparison covers the whole object, so
    // an added or renamed key fails here too.
    EXPECT_EQ(call("list_folders"), JSONValue::object({
                                        {"count", 4},
                                        {"unfiled_script_count", 1},
                                        {"trashed_script_count", 2},
                                        {"folders", JSONValue::array({
                                                        folderObject(11, "Zed", 0, 0),
                                                        folderObject(12, "Alpha", 1, 1),
                                                        folderObject(13, "alpha", 1, 0),
                                                        folderObject(10, "beta", 1, 2),
                                                    })},
                                    }));
}

TEST_F(ListFoldersTests, NoFoldersStillCountsScripts) {
    PersistedLibrary library;
    library.scripts.push_back(script(1, "A", "x"));
    ScriptDocument trashed = script(2, "B", "y");
    trashed.deletedAt = at(1);
    // Points to a folder that is not in the library. Deletion is what counts, so the script still
    // adds one to the trashed total.
    trashed.folderID = id(10);
    library.scripts.push_back(trashed);
    save(library);
    EXPECT_EQ(call("list_folders"), JSONValue::object({{"count", 0},
                                                       {"unfiled_script_count", 1},
                                                       {"trashed_script_count", 1},
                                                       {"folders", JSONValue::array({})}}));
}

// --- A library that cannot be read --------------------------------------------------------------

TEST_F(ReadToolsFixture, MissingLibraryReadsAsEmpty) {
    // Makes sure that constructing the handler has not created the file; otherwise the calls below
    // would be testing an empty library instead of a missing one.
    ASSERT_FALSE(std::filesystem::exists(handler.repository().libraryFileURL()));
    EXPECT_EQ(call("list_scripts"), JSONValue::object({{"count", 0}, {"scripts", JSONValue::array({})}}));
    EXPECT_EQ(call("search_scripts", R"({"query":"x"})"),
              JSONValue::object({{"query", "x"}, {"count", 0}, {"scripts", JSONValue::array({})}}));
    EXPECT_EQ(member(call("list_folders"), "count"), JSONValue(0));
    // Lookups report an ordinary "not found", the same answer as for a library that exists but
    // holds no such script.
    EXPECT_EQ(callError("get_script", R"({"title":"x"})"), "No script found with title \"x\".");
    EXPECT_EQ(callError("analyze_script", R"({"script_id":")" + idText(1) + R"("})"),
              "No script found with id " + idText(1) + ".");
}

// A library that exists but cannot be read must not look empty: an assistant would tell the user
// their scripts are gone. Every tool that reads it answers the error create_script gives.
TEST_F(ReadToolsFixture, UnreadableLibraryFailsEveryReadingToolLikeCreate) {
    struct Case {
        const char* name;
        const char* content; // null: the lock file cannot be opened
        const char* reason;  // part of the message
    };
    // The first content breaks the JSON parser; the second is valid JSON whose only script has an
    // unusable id and lacks its other fields. One bad script is enough to fail the complete
    // library, so it is not skipped in silence.
    for (const Case& c : {Case{"not JSON", "{\"scripts\": [oops", "library.json cannot be read: "},
                          Case{"a script that does not decode", R"({"scripts":[{"id":"x"}]})",
                               "library.json cannot be read: "},
                          Case{"a lock that cannot be taken", nullptr, ""}}) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case keeps the damage of one from reaching the next. Declared
        // before the handler, it is also destroyed after it.
        testing::TemporaryDirectory storage;
        MorvaneMCPHandler broken{storage.path(), true, center, clock};
        if (c.content != nullptr) {
            // The temporary stream is closed at the end of this statement, so the content is on
            // disk before any tool reads it.
            std::ofstream(broken.repository().libraryFileURL()) << c.content;
        } else {
            // A directory standing where the lock file belongs cannot be opened as a file for
            // writing, so taking the lock fails without changing any permissions.
            std::filesystem::create_directories(broken.repository().lockFileURL());
        }
        // The inherited request helpers are tied to the fixture's own handler, so calls to the
        // broken one build their JSON here. When there is no reply, "null" still gives the parser
        // valid input, and the checks then fail on the absent result.
        const auto callOn = [&](std::string_view tool, std::string_view arguments) {
            const std::string raw = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" +
                                    std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}";
            return JSONValue::parse(broken.handleRawJSON(raw, context).value_or("null"));
        };
        // Runs first because its error is the reference for the reading tools. The assertions
        // after it stop the test if creation succeeds, as the later comparisons would then mean
        // nothing.
        const JSONValue createReply = callOn("create_script", R"({"title":"T","body":"B"})");
        const JSONValue* createResult = createReply.member("result");
        ASSERT_NE(createResult, nullptr) << createReply.serialized();
        ASSERT_EQ(member(*createResult, "isError"), JSONValue(true)) << createReply.serialized();
        const std::string createText =
            *createResult->member("content")->arrayValue()->front().member("text")->stringValue();
        EXPECT_NE(createText.find(c.reason), std::string::npos) << createText;

        // Each call has arguments that are valid in form, so an error can only come from the
        // library and not from parameter checks. The ids and titles exist nowhere; an answer of
        // "No script found" would mean the unreadable file had been taken for an empty one.
        for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
                 {"list_scripts", "{}"},
                 {"search_scripts", R"({"query":"x"})"},
                 {"list_folders", "{}"},
                 {"get_script", R"({"title":"x"})"},
                 {"analyze_script", R"({"script_id":")" + idText(1) + R"("})"},
                 {"open_script", R"({"title":"x"})"}}) {
            SCOPED_TRACE(tool);
            const JSONValue reply = callOn(tool, arguments);
            // Compares the entire result, envelope and message, so a tool with its own wording for
            // the same failure does not pass.
            EXPECT_EQ(member(reply, "result"), member(createReply, "result")) << reply.serialized();
        }
        // Draft text needs no library and is still analysed.
        EXPECT_EQ(
            member(member(callOn("analyze_script", R"({"text":"one two"})"), "result").value_or(JSONValue()),
                   "isError"),
            JSONValue(false));
        // Reading never replaces the file.
        if (c.content != nullptr) {
            // Read back after create_script and all the reading tools have run, so it also shows
            // that a failed creation leaves the damaged file byte for byte as it was. The lock
            // case wrote no file and has nothing to compare.
            std::ifstream stored(broken.repository().libraryFileURL());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), c.content);
        }
    }
}

} // namespace
} // namespace morvane

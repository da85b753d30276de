/*
 * Reads the server's resources through JSON-RPC requests and checks the replies, from error
 * objects to the exact bytes of one answer. SetUp stores four scripts and a folder on disk, and
 * the handler answers from that file, while expected values come from the same library in memory.
 * The helpers build on one another: jsonText calls text, which calls content, which calls read,
 * with the shape of the reply checked on the way. The tests for a broken or missing library change
 * the stored file after SetUp and before their first read.
 */
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "ReadToolsFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

class ResourceReadTests : public testing::ReadToolsFixture {
protected:
    // The scripts differ in what the tests sort and count: their times are 30, 50, 60 and 10, and
    // their bodies hold 10, 15, 100 and 0 spoken words. Saving comes last, because the handler
    // reads the stored library and not this member.
    void SetUp() override {
        library.folders.push_back(folder(10, "Talks"));
        ScriptDocument filed = script(1, "Launch", "Ten words are spoken in this line of the script.", 30);
        filed.folderID = id(10);
        filed.targetWPM = 150;
        filed.isPinned = true;
        ScriptDocument untitled = script(2, "",
                                         "# Intro\nFifteen words: one two three four five six seven eight "
                                         "nine ten eleven twelve thirteen.",
                                         50);
        ScriptDocument trashed = script(3, "Binned", "", 60);
        // A summary that counted this trashed script would give 125 words instead of 25.
        for (int index = 0; index < 100; ++index) {
            trashed.body += "word ";
        }
        trashed.deletedAt = at(61);
        ScriptDocument dangling = script(4, "Lost", "", 10);
        dangling.folderID = id(99);
        // A negative pace must come through unchanged, neither clamped nor replaced by the 145
        // shown when no pace is set.
        dangling.targetWPM = -5;
        library.scripts = {filed, untitled, trashed, dangling};
        save(library);
    }

    // The URI goes into the JSON text unescaped, so it must not hold quotes or backslashes.
    JSONValue read(const std::string& uri) {
        return request("resources/read", R"({"uri":")" + uri + R"("})");
    }

    // The single content item of a successful read.
    JSONValue content(const std::string& uri, std::string_view mimeType) {
        JSONValue reply = read(uri);
        const JSONValue* result = reply.member("result");
        if (result == nullptr) {
            ADD_FAILURE() << reply.serialized();
            return JSONValue();
        }
        const JSONValue::Array& contents = *result->member("contents")->arrayValue();
        EXPECT_EQ(contents.size(), 1u);
        // Counting members catches extra ones: the result may hold contents alone, and the item
        // just uri, mimeType and text.
        EXPECT_EQ(result->objectValue()->size(), 1u);
        EXPECT_EQ(member(contents[0], "uri"), JSONValue(uri));
        EXPECT_EQ(member(contents[0], "mimeType"), JSONValue(mimeType));
        EXPECT_EQ(contents[0].objectValue()->size(), 3u);
        return contents[0];
    }
    std::string text(const std::string& uri, std::string_view mimeType) {
        return *content(uri, mimeType).member("text")->stringValue();
    }
    // The text of a JSON resource, parsed; also checks that it is the pretty form.
    JSONValue jsonText(const std::string& uri) {
        const std::string pretty = text(uri, "application/json");
        JSONValue value = JSONValue::parse(pretty);
        // Printing the parsed value again must give the same text, so a compact or differently
        // indented resource fails here even though it parses.
        EXPECT_EQ(value.prettyJSONString(), pretty);
        return value;
    }

    PersistedLibrary library;
};

TEST_F(ResourceReadTests, FailuresAreInvalidParamsErrors) {
    struct Case {
        std::string params;
        std::string message;
    };
    const std::string scriptURI = "morvane://scripts/" + idText(1);
    const std::vector<Case> cases = {
        {"", "Missing resource uri"},
        {"{}", "Missing resource uri"},
        {R"({"uri":5})", "Missing resource uri"},
        {R"({"uri":null})", "Missing resource uri"},
        {R"(["morvane://folders"])", "Missing resource uri"},
        {R"({"uri":"MORVANE://folders"})", "Unknown resource URI: MORVANE://folders"},
        {R"({"uri":"morvane://folders/"})", "Unknown resource URI: morvane://folders/"},
        {R"({"uri":"morvane://script"})", "Unknown resource URI: morvane://script"},
        {R"({"uri":""})", "Unknown resource URI: "},
        {R"({"uri":"morvane://scripts/{id}"})", "Script not found for URI: morvane://scripts/{id}"},
        {R"({"uri":"morvane://scripts/"})", "Script not found for URI: morvane://scripts/"},
        {R"({"uri":" )" + scriptURI + R"("})", "Unknown resource URI:  " + scriptURI},
        {R"({"uri":")" + scriptURI + R"( "})", "Script not found for URI: " + scriptURI + " "},
        {R"({"uri":"morvane://scripts/)" + idText(42) + R"("})",
         "Script not found for URI: morvane://scripts/" + idText(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The whole reply is compared, so it must carry the request's id, 7, and no result beside
        // the error.
        EXPECT_EQ(
            request("resources/read", c.params),
            JSONValue::object({{"jsonrpc", "2.0"},
                               {"id", 7},
                               {"error", JSONValue::object({{"code", -32602}, {"message", c.message}})}}));
    }
}

TEST_F(ResourceReadTests, LibrarySummaryCountsActiveScriptsAndTheirWords) {
    // The 25 words are 10 from script 1 and 15 from script 2, whose heading line is not counted;
    // script 4 has an empty body. The active scripts are 1, 2 and 4.
    EXPECT_EQ(jsonText("morvane://library/summary"),
              JSONValue::object({
                  {"storage_directory", directory.path().string()},
                  {"active_script_count", 3},
                  {"pinned_script_count", 1},
                  {"trashed_script_count", 1},
                  {"folder_count", 1},
                  {"total_spoken_words", 25},
                  {"formatting_tips", JSONValue::object({{"section_heading", "# Section Title"},
                                                         {"stage_cue", "[pause], [smile], [breathe]"},
                                                         {"emphasis", "**emphasized phrase**"}})},
              }));
}

TEST_F(ResourceReadTests, FoldersResourceIsTheListFoldersText) {
    // Compared as text, so the resource and the list_folders tool must agree in member order and
    // layout as well as in values.
    const std::string expected = call("list_folders").prettyJSONString();
    EXPECT_EQ(text("morvane://folders", "application/json"), expected);
}

TEST_F(ResourceReadTests, ScriptIndexListsActiveSummariesLatestFirst) {
    const ScriptViews::FolderNameMap names = ScriptViews::folderNameMap(library);
    // The indexes 1, 0 and 3 follow the times 50, 30 and 10. The trashed script has the latest
    // time, 60, and would come first if it were not left out.
    EXPECT_EQ(jsonText("morvane://scripts"),
              JSONValue::object({{"scripts", JSONValue::array({
                                                 ScriptViews::scriptSummaryJSON(library.scripts[1], names),
                                                 ScriptViews::scriptSummaryJSON(library.scripts[0], names),
                                                 ScriptViews::scriptSummaryJSON(library.scripts[3], names),
                                             })}}));
}

TEST_F(ResourceReadTests, ScriptDocumentIsMarkdownWithAPaceComment) {
    struct Case {
        const char* name;
        std::string uri;
        std::string markdown;
    };
    const std::string prefix = "morvane://scripts/";
    // Title, comment line and body are parted by blank lines. The folder is named just when it
    // exists in the library. The body follows unchanged, so script 2 shows "# Intro" twice: once
    // as its derived title and once from its body. A script in Recently Deleted can still be read
    // by its id.
    const std::vector<Case> cases = {
        {"filed", prefix + idText(1),
         "# Launch\n\n<!-- folder: Talks | target_wpm: 150 -->\n\nTen words are spoken in this line of the "
         "script."},
        {"untitled, unfiled, id in lower case", prefix + id(2).lowercaseString(),
         "# Intro\n\n<!-- target_wpm: 145 -->\n\n" + library.scripts[1].body},
        {"in Recently Deleted", prefix + idText(3),
         "# Binned\n\n<!-- target_wpm: 145 -->\n\n" + library.scripts[2].body},
        {"folder that does not exist, negative pace", prefix + idText(4),
         "# Lost\n\n<!-- target_wpm: -5 -->\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text helper also compares the URI in the reply with the one sent, so the lower-case
        // id must come back in lower case.
        EXPECT_EQ(text(c.uri, "text/markdown"), c.markdown);
    }
}

TEST_F(ResourceReadTests, ScriptDocumentReplyBytes) {
    std::optional<std::string> reply = handler.handleRawJSON(
        R"({"jsonrpc":"2.0","id":9,"method":"resources/read","params":{"uri":"morvane://scripts/)" +
            idText(4) + R"("}})",
        context);
    // The literal fixes what a comparison of parsed values can't see: members in alphabetical
    // order and slashes written as \/ in the output.
    EXPECT_EQ(
        reply,
        R"({"id":9,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"text\/markdown","text":"# Lost\n\n)"
        R"(<!-- target_wpm: -5 -->\n\n","uri":"morvane:\/\/scripts\/)" +
            idText(4) + R"("}]}})");
}

TEST_F(ResourceReadTests, ReadsLeaveNoTraceInTheJournal) {
    for (const char* uri : {"morvane://library/summary", "morvane://folders", "morvane://scripts"}) {
        content(uri, "application/json");
    }
    content("morvane://scripts/" + idText(1), "text/markdown");
    EXPECT_FALSE(std::filesystem::exists(handler.activityStore().activityFileURL()));
    // This covers the posts made since the fixture was built, so saving the library in SetUp must
    // not post either.
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(ResourceReadTests, UnreadableLibraryIsAnInternalErrorWithTheReadFailure) {
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the next read.
    std::ofstream(handler.repository().libraryFileURL(), std::ios::trunc) << "not json";
    // The expected message is taken from the repository itself, which keeps the parser's wording
    // out of the test. If loading did not throw, this would stay empty and the ASSERT below would
    // stop the test.
    std::string reason;
    try {
        (void)handler.repository().loadExisting();
    } catch (const ScriptLibraryError& error) {
        reason = error.what();
    }
    ASSERT_TRUE(reason.starts_with("library.json cannot be read: ")) << reason;
    const JSONValue expected = JSONValue::object({{"code", -32603}, {"message", reason}});
    for (const std::string& uri :
         std::vector<std::string>{"morvane://library/summary", "morvane://folders", "morvane://scripts",
                                  "morvane://scripts/" + idText(1)}) {
        SCOPED_TRACE(uri);
        const JSONValue reply = read(uri);
        EXPECT_EQ(member(reply, "error"), expected) << reply.serialized();
        EXPECT_EQ(reply.member("result"), nullptr);
    }
    // Failures that need no library keep their own answers.
    EXPECT_EQ(member(member(read("morvane://nothing"), "error").value_or(JSONValue()), "code"),
              JSONValue(-32602));
    // The id does not parse as a UUID, so the answer needs no library, whereas the valid id above
    // ended in -32603.
    EXPECT_EQ(member(member(read("morvane://scripts/not-an-id"), "error").value_or(JSONValue()), "code"),
              JSONValue(-32602));
}

TEST_F(ResourceReadTests, MissingLibraryReadsAsEmpty) {
    // Unlike a broken file, a missing one is no error: counts are zero, lists are empty, and a
    // valid id is simply not found.
    std::filesystem::remove(handler.repository().libraryFileURL());
    const JSONValue summary = jsonText("morvane://library/summary");
    EXPECT_EQ(member(summary, "active_script_count"), JSONValue(0));
    EXPECT_EQ(member(summary, "folder_count"), JSONValue(0));
    EXPECT_EQ(member(summary, "total_spoken_words"), JSONValue(0));
    EXPECT_EQ(jsonText("morvane://scripts"), JSONValue::object({{"scripts", JSONValue::array({})}}));
    EXPECT_EQ(member(jsonText("morvane://folders"), "count"), JSONValue(0));
    const std::string uri = "morvane://scripts/" + idText(1);
    EXPECT_EQ(member(read(uri), "error"),
              JSONValue::object({{"code", -32602}, {"message", "Script not found for URI: " + uri}}));
}

} // namespace
} // namespace morvane

/*
 * Drives tools/call requests through the fixture's handler and checks the replies, the journal's
 * call count for each client and the posts. Some tests send raw JSON and compare the whole reply
 * text; others use fixture helpers that build the request and unpack the result. The dispatch
 * tests share a one-script library saved before each test and a context whose client name and
 * transport decide what the journal records. Plain tests need no handler: they compare the tool
 * table with the definitions it publishes and check the readers that take typed values out of an
 * argument object.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneMCP/Handler/ToolCatalogue.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"
#include "ReadToolsFixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Each test begins with one stored script and no recorded client, which is what makes the exact
// counts and the empty-journal checks possible. A test that needs another library saves over this
// one first.
class ToolDispatchTests : public testing::ReadToolsFixture {
protected:
    void SetUp() override {
        PersistedLibrary library;
        // Later tests depend on these texts: "launch" must find the title, "hello" must match the
        // body, and the line feed in the body must show up escaped in the pretty form.
        library.scripts.push_back(script(1, "Launch", "# Intro\nHello there."));
        save(library);
    }

    // The journal's tool-call count of the client, absent when it has no record.
    std::optional<std::int64_t> toolCallCount(std::string_view clientName) const {
        for (const MCPClientConnectionRecord& record : handler.activityStore().loadState().connectedClients) {
            if (record.clientName == clientName) {
                return record.toolCallCount;
            }
        }
        // Absent is not the same as 0: a client without a record fails a comparison with any
        // number.
        return std::nullopt;
    }

    std::string rawReply(std::string_view raw) {
        return handler.handleRawJSON(raw, context).value_or("<none>");
    }
};

// The name must be a string directly under params. A name of another type, or one found only
// inside arguments, ends in a JSON-RPC error with code -32602, whereas a string that names no tool
// gets an ordinary result with isError set.
TEST_F(ToolDispatchTests, CallWithoutUsableNameIsAnInvalidParamsFailureAndTouchesNothing) {
    const std::vector<std::string> requests = {
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":5}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":null,"arguments":{}}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":["list_scripts"]}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{"name":"list_scripts"}}})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":[1]})",
    };
    for (const std::string& raw : requests) {
        SCOPED_TRACE(raw);
        // The id comes back as sent and the keys stand in sorted order, so this comparison fixes
        // the order of the output as well as its content.
        EXPECT_EQ(rawReply(raw),
                  R"({"error":{"code":-32602,"message":"Missing tool name"},"id":3,"jsonrpc":"2.0"})");
    }
    // The touch of the journal has to come after the name check, or these requests would have left
    // a client record.
    EXPECT_TRUE(handler.activityStore().loadState().connectedClients.empty());
}

TEST_F(ToolDispatchTests, NamesThatAreNoToolAnswerAnErrorResultWithoutTouch) {
    // Names are matched exactly: no trimming, no case folding.
    for (const char* name : {"delete_everything", "List_Scripts", "LIST_FOLDERS", " list_scripts",
                             "get_script ", "", "tools/list"}) {
        SCOPED_TRACE(name);
        // The empty string is a usable name as far as params are concerned: it is answered as an
        // unknown tool, with nothing after the colon and space.
        EXPECT_EQ(callError(name), "Unknown tool: " + std::string(name));
    }
    EXPECT_TRUE(handler.activityStore().loadState().connectedClients.empty());
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(ToolDispatchTests, SuccessReplyIsTheExactEnvelope) {
    // Replaces the script saved by SetUp, so that the counts are 0 and the folder list is empty.
    save(PersistedLibrary{});
    // The text is the pretty form, with two spaces of indentation and a space on both sides of a
    // colon, escaped once more as a JSON string. structuredContent carries the same values
    // unformatted, and the string id stays a string.
    EXPECT_EQ(
        rawReply(R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"list_folders"}})"),
        R"({"id":"x","jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"count\" : 0,\n  \"folders\" : [],\n  )"
        R"(\"trashed_script_count\" : 0,\n  \"unfiled_script_count\" : 0\n}","type":"text"}],"isError":false,)"
        R"("structuredContent":{"count":0,"folders":[],"trashed_script_count":0,"unfiled_script_count":0}}})");
    // An error result carries no structuredContent at all.
    EXPECT_EQ(rawReply(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}})"),
              R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: nope","type":"text"}],)"
              R"("isError":true}})");
}

// Client text is echoed from two places here: the unknown-tool message and the message of
// get_script. In the first request, a name comparison that stopped at the NUL would also take the
// name for get_script and run it.
TEST_F(ToolDispatchTests, ErrorTextsKeepTheClientsTextWhole) {
    // A NUL in the client's text must not cut the message short.
    EXPECT_EQ(
        rawReply(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_script\u0000x"}})"),
        R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: get_script\u0000x",)"
        R"("type":"text"}],"isError":true}})");
    EXPECT_EQ(rawReply(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_script",)"
                       R"("arguments":{"title":"ab\u0000cd"}}})"),
              R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"No script found with title )"
              R"(\"ab\u0000cd\".","type":"text"}],"isError":true}})");
}

// An array, null or a string in place of the arguments object does not fail the call; the tool
// runs as if it had been given {}.
TEST_F(ToolDispatchTests, ArgumentsThatAreNoObjectCountAsNone) {
    const JSONValue expected = call("list_scripts", "{}");
    // Asserted first, so that the equalities below cannot hold merely because the listing is
    // empty.
    ASSERT_EQ(member(expected, "count"), JSONValue(1));
    for (const char* params : {R"({"name":"list_scripts"})", R"({"name":"list_scripts","arguments":[1,2]})",
                               R"({"name":"list_scripts","arguments":null})",
                               R"({"name":"list_scripts","arguments":"limit=0"})"}) {
        SCOPED_TRACE(params);
        JSONValue reply = request("tools/call", params);
        EXPECT_EQ(member(*reply.member("result"), "structuredContent"), expected);
    }
    // get_script with no object reads no script_id at all.
    JSONValue reply = request("tools/call", R"({"name":"get_script","arguments":["script_id"]})");
    // The array holds the right key name, but as an element and not as a member, so the tool sees
    // neither script_id nor title.
    EXPECT_EQ(member(*reply.member("result"), "content"),
              JSONValue::array({JSONValue::object(
                  {{"type", "text"},
                   {"text", "Provide script_id (preferred) or an exact title to identify the script."}})}));
}

// Once a name has been matched to a tool the call is counted, whatever the tool then answers.
// Unknown names are not counted.
TEST_F(ToolDispatchTests, EveryReadToolTouchesTheJournalOnceEvenWhenItFails) {
    struct Case {
        const char* tool;
        const char* arguments;
        bool fails;
    };
    // The cases run in order against one journal, so the count ends at 8. The title "launch" finds
    // the script stored as "Launch": titles are matched without regard to case, unlike tool names.
    const std::vector<Case> cases = {
        {"list_scripts", "{}", false},
        {"search_scripts", R"({"query":"hello"})", false},
        {"search_scripts", "{}", true},
        {"get_script", R"({"title":"launch"})", false},
        {"get_script", "{}", true},
        {"analyze_script", R"({"text":"One two."})", false},
        {"analyze_script", R"({"script_id":"nope"})", true},
        {"list_folders", "{}", false},
    };
    std::int64_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        JSONValue result = callResult(c.tool, c.arguments);
        EXPECT_EQ(member(result, "isError"), JSONValue(c.fails));
        // The macro evaluates its arguments once, so the expected count rises by one for each
        // case, and a touch that is missed or doubled shows up at the case that caused it.
        EXPECT_EQ(toolCallCount("Claude"), ++expected);
    }
    // The touch never posts: neither the activity nor the library notification.
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(ToolDispatchTests, TouchRecordsTheSessionTransport) {
    // The transport is read from the context when the call is made, so setting it after the
    // fixture was built is enough.
    context.transport = MCPTransportKind::http;
    call("list_folders");
    const std::vector<MCPClientConnectionRecord> clients =
        handler.activityStore().loadState().connectedClients;
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].clientName, "Claude");
    EXPECT_EQ(clients[0].transport, MCPTransportKind::http);
    // Exact equality needs a clock that does not move on by itself between the call and this line.
    EXPECT_EQ(clients[0].lastSeenAt, clock.now());
}

TEST_F(ToolDispatchTests, SelfTestClientsLeaveNoTouch) {
    for (const char* name : {"morvane-self-test", "morvane-self-test-http", "morvane-self-test-stdio"}) {
        SCOPED_TRACE(name);
        context.clientName = name;
        call("list_scripts");
        call("list_folders");
        EXPECT_EQ(callError("get_script"),
                  "Provide script_id (preferred) or an exact title to identify the script.");
    }
    // Nine calls have been made by now, three of them failing, and none may even create the file.
    // This has to be checked before the calls below, which are counted.
    EXPECT_FALSE(std::filesystem::exists(handler.activityStore().activityFileURL()));

    // The prefix is case-sensitive and must begin the name.
    for (const char* name : {"Morvane-Self-Test", "x-morvane-self-test"}) {
        SCOPED_TRACE(name);
        context.clientName = name;
        call("list_folders");
        EXPECT_EQ(toolCallCount(name), 1);
    }
}

TEST_F(ToolDispatchTests, ContentTextIsThePrettyFormOfTheStructuredContent) {
    JSONValue result = callResult("get_script", R"({"title":"Launch"})");
    const std::string& text = *(*result.member("content")->arrayValue())[0].member("text")->stringValue();
    // Parsing the text back shows that no value was lost; the next check fixes the bytes too,
    // since a text with other indentation would still parse to the same value.
    EXPECT_EQ(JSONValue::parse(text), *result.member("structuredContent"));
    EXPECT_EQ(text, result.member("structuredContent")->prettyJSONString());
    // The line feeds between members are real ones, while the one inside the body stays the two
    // characters backslash and n.
    EXPECT_NE(text.find("\n  \"body\" : \"# Intro\\nHello there.\",\n"), std::string::npos) << text;
}

// The table is the one place a tool is defined: its entry's name and read-only flag are the ones
// its definition shows, and no name appears twice.
TEST(ToolCatalogueTests, EntriesAgreeWithTheDefinitionsTheyPublish) {
    std::set<std::string> names;
    // Asserted, because the loop uses one index for both lists.
    ASSERT_EQ(ToolCatalogue::tools().size(), ToolCatalogue::toolDefinitions().size());
    for (std::size_t index = 0; index < ToolCatalogue::tools().size(); ++index) {
        const ToolCatalogue::Tool& tool = ToolCatalogue::tools()[index];
        SCOPED_TRACE(tool.name);
        EXPECT_TRUE(names.insert(tool.name).second) << "defined twice";
        EXPECT_EQ(ToolCatalogue::toolDefinitions()[index], tool.definition);
        EXPECT_EQ(*tool.definition.member("name"), JSONValue(tool.name));
        EXPECT_EQ(*tool.definition.member("annotations")->member("readOnlyHint"), JSONValue(tool.readOnly));
        // Comparing addresses shows that find returns the table's own entry. Of two entries with
        // the same name, at least one would fail here.
        EXPECT_EQ(ToolCatalogue::find(tool.name), &tool);
        EXPECT_NE(tool.run, nullptr);
    }
    EXPECT_EQ(ToolCatalogue::find("List_Scripts"), nullptr);
}

// Called without arguments, a tool such as search_scripts answers with an error of its own, which
// is fine here. Only the unknown-tool text would show that a published tool cannot be reached.
TEST_F(ToolDispatchTests, EveryCatalogueToolIsRouted) {
    for (const JSONValue& definition : ToolCatalogue::toolDefinitions()) {
        const std::string& name = *definition.member("name")->stringValue();
        SCOPED_TRACE(name);
        JSONValue result = callResult(name, "{}");
        const JSONValue& text = *(*result.member("content")->arrayValue())[0].member("text");
        EXPECT_NE(text, JSONValue("Unknown tool: " + name));
    }
}

// --- Lenient argument reading ------------------------------------------------------------------

TEST(ToolArgumentsTests, ValuesOfAnotherTypeReadAsAbsent) {
    // The object is copied out, since the parsed value it belongs to is a temporary that ends with
    // this statement.
    const JSONValue::Object arguments = *JSONValue::parse(R"({
        "text": "hi", "empty": "", "yes": true, "no": false, "int": 7, "fraction": 2.9, "negative": -2.9,
        "huge": 1e300, "null": null, "trueText": "true", "one": 1, "zero": 0, "list": [1], "object": {}
    })")
                                             .objectValue();

    // Each row gives the outcome of all three readers, so it also shows that the readers of the
    // other types refuse the value. A null text means absent, which keeps it apart from the empty
    // string stored under "empty".
    struct Case {
        const char* key;
        const std::string* text;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
    };
    const std::string hi = "hi";
    const std::string empty;
    const std::string trueText = "true";
    // Fractions are cut toward zero: 2.9 reads as 2 and -2.9 as -2, not -3. A number that no
    // 64-bit integer can hold, such as 1e300, reads as absent and is not clamped. Nothing is
    // converted between types: neither the text "true" nor the number 1 is a boolean.
    const std::vector<Case> cases = {
        {"text", &hi, std::nullopt, std::nullopt},
        {"empty", &empty, std::nullopt, std::nullopt},
        {"yes", nullptr, true, std::nullopt},
        {"no", nullptr, false, std::nullopt},
        {"int", nullptr, std::nullopt, 7},
        {"fraction", nullptr, std::nullopt, 2},
        {"negative", nullptr, std::nullopt, -2},
        {"huge", nullptr, std::nullopt, std::nullopt},
        {"null", nullptr, std::nullopt, std::nullopt},
        {"trueText", &trueText, std::nullopt, std::nullopt},
        {"one", nullptr, std::nullopt, 1},
        {"zero", nullptr, std::nullopt, 0},
        {"list", nullptr, std::nullopt, std::nullopt},
        {"object", nullptr, std::nullopt, std::nullopt},
        {"missing", nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string* text = ToolArguments::text(arguments, c.key);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text, *c.text);
        }
        EXPECT_EQ(ToolArguments::boolean(arguments, c.key), c.boolean);
        EXPECT_EQ(ToolArguments::integer(arguments, c.key), c.integer);
        // flag is boolean with a default. As the default here is true, "no" is the one row whose
        // stored value shows through as false.
        EXPECT_EQ(ToolArguments::flag(arguments, c.key, true), c.boolean.value_or(true));
    }
    // The typed readers give the same answer for null and for a missing key; isNull and contains
    // are what tell the two apart.
    EXPECT_TRUE(ToolArguments::isNull(arguments, "null"));
    EXPECT_FALSE(ToolArguments::isNull(arguments, "missing"));
    EXPECT_FALSE(ToolArguments::isNull(arguments, "zero"));
    EXPECT_TRUE(ToolArguments::contains(arguments, "null"));
    EXPECT_FALSE(ToolArguments::contains(arguments, "missing"));
}

// A pace outside 60 to 260 is moved to the nearer bound, so 30 gives 60 and 400 gives 260. The
// fraction is dropped and not rounded: 120.7 gives 120, and 59.9 counts as 59 before it is raised
// to 60. A value that is no number stays absent.
TEST(ToolArgumentsTests, TargetPaceIsClampedIntoRange) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> pace;
    };
    const std::vector<Case> cases = {
        {R"({"target_wpm":30})", 60},
        {R"({"target_wpm":60})", 60},
        {R"({"target_wpm":59.9})", 60},
        {R"({"target_wpm":145})", 145},
        {R"({"target_wpm":260})", 260},
        {R"({"target_wpm":400})", 260},
        {R"({"target_wpm":-5})", 60},
        {R"({"target_wpm":120.7})", 120},
        {R"({"target_wpm":"120"})", std::nullopt},
        {R"({"target_wpm":null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ToolArguments::targetWPM(*JSONValue::parse(c.json).objectValue()), c.pace);
    }
}

} // namespace
} // namespace morvane

/*
 * Feeds raw JSON-RPC text to the handler and checks four outcomes: the reply, the client context
 * it updates, the journal it keeps on disk and the notifications it posts. A TEST_F gets a new
 * fixture with its own temporary directory, recording center and hand-set clock, so state does not
 * carry over between tests. Requests mostly go through reply, which gives the raw text or nothing;
 * replyValue and result build on it for tests that compare parsed JSON instead of bytes. The
 * context lives as long as the fixture, so an initialize affects the later requests of the same
 * test.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

// The helpers work on the fixture's own handler and context. A test that needs other settings
// makes a second handler and calls handleRawJSON on it directly.
class MorvaneMCPHandlerTests : public ::testing::Test {
protected:
    // Handlers made here share the fixture's directory, center and clock, so what a second one
    // journals can be read back through the first one's activityStore. The returned object is
    // built in place at its destination, so the handler needs no copy or move for this.
    MorvaneMCPHandler makeHandler(bool postNotifications = true) {
        return MorvaneMCPHandler(directory.path(), postNotifications, center, clock);
    }

    // Passes the member context, which initialize rewrites, so the order of calls within a test
    // matters. An empty optional means that nothing is sent back, which differs from a reply whose
    // result is an empty object.
    std::optional<std::string> reply(std::string_view raw) { return handler.handleRawJSON(raw, context); }

    // The reply, which must be there, read back as JSON.
    JSONValue replyValue(std::string_view raw) {
        std::optional<std::string> text = reply(raw);
        // A fatal ASSERT can only be used in a function that returns void, so this records the
        // failure and carries on. Without a text the caller gets a default JSONValue.
        EXPECT_TRUE(text.has_value()) << raw;
        return text ? JSONValue::parse(*text) : JSONValue();
    }

    // The "result" of a successful reply.
    JSONValue result(std::string_view raw) {
        JSONValue value = replyValue(raw);
        const JSONValue* member = value.member("result");
        // An error reply carries "error" in place of "result", so a request that was refused fails
        // here, with its text in the message.
        EXPECT_NE(member, nullptr) << raw;
        return member != nullptr ? *member : JSONValue();
    }

    // Goes through loadState and not through a list kept in the test, so it sees what was really
    // journaled, including entries written by another handler on the same directory.
    std::vector<std::string> journaledClientNames() const {
        std::vector<std::string> names;
        for (const MCPClientConnectionRecord& record : handler.activityStore().loadState().connectedClients) {
            names.push_back(record.clientName);
        }
        return names;
    }

    // The params are pasted in as written, so a test can send an object, an array or null. They
    // must be valid JSON, or the whole request turns into a parse error. The id is fixed at 1.
    static std::string initializeRequest(std::string_view params) {
        return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + std::string(params) + "}";
    }

    // Members are initialised in the order of their declaration, and makeHandler reads directory,
    // center and clock, so these three must stay above handler. Destruction runs the other way
    // round, so they also outlive it.
    morvane::testing::TemporaryDirectory directory;
    RecordingNotificationCenter center;
    // Time starts at a fixed point and not at the wall clock, so the outcome does not depend on
    // when the tests run.
    ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000))};
    MorvaneMCPHandler handler = makeHandler();
    // The identity before any handshake. Tests look for "MCP Client" and an absent version
    // afterwards to show that a request changed nothing.
    MCPClientContext context{"MCP Client", std::nullopt, MCPTransportKind::stdio};
};

// Other tests look for mcp-activity.json in this directory and read the journal back from it, so
// they rely on both stores being rooted where the handler was told.
TEST_F(MorvaneMCPHandlerTests, OwnsRepositoryAndJournalOfItsDirectory) {
    EXPECT_EQ(handler.storageDirectory(), directory.path());
    EXPECT_EQ(handler.repository().storageDirectory(), directory.path());
    EXPECT_EQ(handler.activityStore().storageDirectory(), directory.path());
    EXPECT_EQ(handler.activityStore().maxActivities(), 25);
    EXPECT_EQ(handler.activityStore().maxSnapshots(), 20);
    EXPECT_TRUE(handler.postsNotifications());
    // The fixture's handler covers the default of true; this one shows that the flag given to the
    // constructor is what gets reported.
    EXPECT_FALSE(makeHandler(false).postsNotifications());
}

// Compares bytes, not parsed values: members come out sorted (id, jsonrpc, result) with no spaces
// between them, and the id keeps the type it was sent with, the string "abc" or the number 1.
TEST_F(MorvaneMCPHandlerTests, PingIsAnsweredWithExactBytes) {
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})"),
              R"({"id":"abc","jsonrpc":"2.0","result":{}})");
    // Newline, space, tab and carriage return are the four whitespace characters that JSON allows,
    // and they may precede the message in any mix.
    EXPECT_EQ(reply("\n \t\r{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}"),
              R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // Setting a log level is acknowledged with the same empty result as a ping.
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{"level":"debug"}})"),
              R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

TEST_F(MorvaneMCPHandlerTests, BlankMessagesAndNotificationsGetNoReply) {
    // Whitespace alone counts as no message, so it gives no reply at all, where other unreadable
    // text gives a parse error.
    for (const char* raw : {"", " ", "\r\n\t  \n"}) {
        // PrintToString shows the control characters as escapes, so a failure tells which of the
        // blank inputs was used.
        SCOPED_TRACE(::testing::PrintToString(raw));
        EXPECT_EQ(reply(raw), std::nullopt);
    }
    // A notification has no effect, whatever its method: no initialize, no journal entry.
    const char* notifications[] = {
        R"({"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"Sneaky","version":"1"}}})",
        R"({"jsonrpc":"2.0","id":null,"method":"initialize","params":{"clientInfo":{"name":"Sneaky"}}})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"no/such/method"})",
    };
    // An "id" of null is treated like a missing one, so the second entry is a notification as
    // well. The last entry shows that even an unknown method gets no error when there is no id to
    // answer to.
    for (const char* raw : notifications) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(reply(raw), std::nullopt);
    }
    // A handled initialize would show up in the context, in the journal file and among the posts,
    // so all three places are checked.
    EXPECT_EQ(context.clientName, "MCP Client");
    EXPECT_EQ(context.clientVersion, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "mcp-activity.json"));
    EXPECT_TRUE(center.posts().empty());
}

// Two kinds of input end up here with the same code, -32700: text that is not JSON, and JSON that
// is not a request, such as the bare number 5, an object without a method or an id of true. The
// reply's id is null in both kinds, even where the input held a usable id, as in the case with
// trailing garbage.
TEST_F(MorvaneMCPHandlerTests, MessagesThatDoNotReadGetAParseErrorWithoutId) {
    struct Case {
        const char* name;
        std::string raw;
        // Only the start of the message is fixed. The description that follows must be present and
        // stay on one line, but its wording is left open.
        const char* prefix;
    };
    // The prefix depends on how the text begins. The last three cases open with a bracket and are
    // reported as a batch, including the unterminated one, which never becomes a complete array.
    // The byte 0xff cannot occur in valid UTF-8, so that case fails on its encoding and not on its
    // structure.
    const Case cases[] = {
        {"not JSON", "hello", "Invalid JSON-RPC request: "},
        {"truncated", R"({"jsonrpc":"2.0","id":1,"method":"ping")", "Invalid JSON-RPC request: "},
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}",
         "Invalid JSON-RPC request: "},
        {"no method", R"({"jsonrpc":"2.0","id":1})", "Invalid JSON-RPC request: "},
        {"bad id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", "Invalid JSON-RPC request: "},
        {"a number", "5", "Invalid JSON-RPC request: "},
        {"trailing garbage", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)", "Invalid JSON-RPC request: "},
        {"batch of garbage", "[1, \"x\", {}]", "Invalid JSON batch: "},
        {"unterminated batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"})", "Invalid JSON batch: "},
        {"batch element without method",
         R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2}])", "Invalid JSON batch: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue value = replyValue(c.raw);
        // The exact count also rules out a "result" standing next to the error.
        ASSERT_EQ(value.objectValue()->size(), 3u); // error, id, jsonrpc
        EXPECT_EQ(*value.member("id"), JSONValue(nullptr));
        EXPECT_EQ(*value.member("jsonrpc"), JSONValue("2.0"));
        const JSONValue& error = *value.member("error");
        EXPECT_EQ(*error.member("code"), JSONValue(-32700));
        const std::string& message = *error.member("message")->stringValue();
        EXPECT_TRUE(message.starts_with(c.prefix)) << message;
        // Strictly longer than the prefix, so a message that stops after the colon and space
        // fails.
        EXPECT_GT(message.size(), std::string_view(c.prefix).size()) << "no description";
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// A batch is read as a whole before any element is handled. The first element here is a valid
// initialize; if elements were handled while reading, it would rename the client to Early and
// journal it before the second one, which has no method, was refused.
TEST_F(MorvaneMCPHandlerTests, BatchWithAnUnreadableElementHandlesNoElement) {
    std::string batch =
        "[" + initializeRequest(R"({"clientInfo":{"name":"Early"}})") + R"(,{"jsonrpc":"2.0","id":2}])";
    JSONValue value = replyValue(batch);
    EXPECT_EQ(value.arrayValue(), nullptr);
    ASSERT_NE(value.objectValue(), nullptr) << "a single object, not an array";
    EXPECT_EQ(*value.member("error")->member("code"), JSONValue(-32700));
    EXPECT_EQ(context.clientName, "MCP Client");
    EXPECT_TRUE(journaledClientNames().empty());
}

TEST_F(MorvaneMCPHandlerTests, BatchesAnswerRequestsInOrderAndSkipNotifications) {
    // Three elements go in and two replies come out: the notification in the middle leaves neither
    // a gap nor a null in the array.
    EXPECT_EQ(reply(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"ping"},)"
                    R"({"jsonrpc":"2.0","id":2,"method":"ping"}])"),
              R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}])");
    // A batch of one is still answered with an array, and an error inside a batch is reported as
    // that element's entry, here with its own id "x".
    EXPECT_EQ(reply(R"(  [{"jsonrpc":"2.0","id":"x","method":"Nope"}])"),
              R"([{"error":{"code":-32601,"message":"Method not found: Nope"},"id":"x","jsonrpc":"2.0"}])");
    // When no element wants an answer, the reply is absent; an empty array is not sent.
    EXPECT_EQ(
        reply(
            R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])"),
        std::nullopt);
    // An empty array reads correctly but holds nothing to do, so its code is -32600 and not the
    // -32700 of unreadable text. The answer is a single object, not an array.
    EXPECT_EQ(reply("[]"),
              R"({"error":{"code":-32600,"message":"Empty JSON-RPC batch"},"id":null,"jsonrpc":"2.0"})");
    // Spaces within the brackets and around them make no difference to what counts as empty.
    EXPECT_EQ(reply(" [ ]\n"),
              R"({"error":{"code":-32600,"message":"Empty JSON-RPC batch"},"id":null,"jsonrpc":"2.0"})");
}

// The elements of a batch run one after the other against the same context, so what the first one
// sets is visible to the next.
TEST_F(MorvaneMCPHandlerTests, InitializeEarlyInABatchNamesTheClientForLaterElements) {
    // The second initialize sends no clientInfo: it journals under the name the first one set.
    std::string batch = "[" + initializeRequest(R"({"clientInfo":{"name":"A","version":"1"}})") + "," +
                        R"({"jsonrpc":"2.0","id":2,"method":"initialize"}])";
    JSONValue value = replyValue(batch);
    ASSERT_NE(value.arrayValue(), nullptr);
    EXPECT_EQ(value.arrayValue()->size(), 2u);
    EXPECT_EQ(context.clientName, "A");
    // Both handshakes are answered, yet the journal holds one record, because both came in under
    // the name A.
    EXPECT_EQ(journaledClientNames(), std::vector<std::string>{"A"});
}

// Letter case and surrounding spaces count, so "initialize " is not initialize. An empty string is
// a method name like any other and gets "Method not found", whereas a missing method is a parse
// error.
TEST_F(MorvaneMCPHandlerTests, MethodsAreMatchedExactly) {
    struct Case {
        const char* method;
        const char* written; // as the reply writes it: slashes escaped
    };
    const Case cases[] = {
        {"Ping", "Ping"},
        {"PING", "PING"},
        {" ping", " ping"},
        {"tools/List", "tools\\/List"},
        {"initialize ", "initialize "},
        {"", ""},
        {"shutdown", "shutdown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The name is pasted into the JSON without escaping, so a new case that holds a quote or a
        // backslash has to be escaped in the table first.
        std::string request = R"({"jsonrpc":"2.0","id":5,"method":")" + std::string(c.method) + "\"}";
        EXPECT_EQ(reply(request), R"({"error":{"code":-32601,"message":"Method not found: )" +
                                      std::string(c.written) + R"("},"id":5,"jsonrpc":"2.0"})");
    }
}

TEST_F(MorvaneMCPHandlerTests, InitializeAnswersWithTheServerDescription) {
    // 2025-03-26 is deliberately not the version that unsupported requests fall back to, so the
    // answer can only come from the request.
    JSONValue value = result(initializeRequest(R"({"protocolVersion":"2025-03-26"})"));
    // The complete result is compared, so a member that is added, dropped or moved to another
    // level fails the test.
    JSONValue expected = JSONValue::object({
        {"protocolVersion", "2025-03-26"},
        {"capabilities", JSONValue::object({
                             {"tools", JSONValue::object({{"listChanged", false}})},
                             {"resources", JSONValue::object({{"subscribe", false}, {"listChanged", false}})},
                             {"prompts", JSONValue::object({{"listChanged", false}})},
                         })},
        {"serverInfo",
         JSONValue::object({{"name", "morvane"}, {"title", "Morvane Teleprompter"}, {"version", "1.2.0"}})},
        {"instructions", MCPProtocolConstants::serverInstructions},
    });
    EXPECT_EQ(value, expected);
    // The comparison above uses the handler's own constant and would pass after any edit of the
    // text. The fixed size, in bytes, catches an edit that changes the length, so it has to be
    // updated together with the instructions.
    EXPECT_EQ(value.member("instructions")->stringValue()->size(), 931u);
}

// The version is compared as an exact string. Whatever does not match one of the three known dates
// is answered with 2025-06-18 and not with an error: an unknown date, a leading space, a number,
// null, no member, or params that are not an object.
TEST_F(MorvaneMCPHandlerTests, InitializeEchoesOnlySupportedProtocolVersions) {
    struct Case {
        const char* params;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":" 2024-11-05"})", "2025-06-18"},
        {R"({"protocolVersion":20241105})", "2025-06-18"},
        {R"({"protocolVersion":null})", "2025-06-18"},
        {R"({})", "2025-06-18"},
        {R"([])", "2025-06-18"},
        {R"(null)", "2025-06-18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(*result(initializeRequest(c.params)).member("protocolVersion"), JSONValue(c.expected));
    }
}

// Name and version follow different rules. A name is taken only if it is a string with something
// other than whitespace in it, and it is then stored untrimmed. A version is taken if it is a
// string that is not empty, so two spaces are accepted. A value that is not taken leaves the old
// one in place.
TEST_F(MorvaneMCPHandlerTests, InitializeFillsInTheClientIdentity) {
    // One handshake and the identity expected after it. The steps of a case run on the same
    // context, so a later step can show what survives.
    struct Step {
        const char* clientInfo; // the "clientInfo" member, or nullptr for none
        const char* name;       // the context's name afterwards
        std::optional<std::string> version;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The last case runs four handshakes: First 1.0 is set, a request without clientInfo changes
    // nothing, Second with an empty version gives Second 1.0, and a version on its own gives
    // Second 2.0.
    const Case cases[] = {
        {"name and version", {{R"({"name":"Claude Code","version":"2.1"})", "Claude Code", "2.1"}}},
        {"name kept untrimmed", {{R"({"name":"  Cursor  "})", "  Cursor  ", std::nullopt}}},
        {"blank name ignored", {{R"({"name":" \t ","version":"1"})", "MCP Client", "1"}}},
        {"empty name ignored", {{R"({"name":""})", "MCP Client", std::nullopt}}},
        {"name of another type ignored", {{R"({"name":7,"version":3})", "MCP Client", std::nullopt}}},
        {"spaces count as a version", {{R"({"name":"X","version":"  "})", "X", "  "}}},
        {"clientInfo not an object", {{R"("Claude")", "MCP Client", std::nullopt}}},
        {"later initialize keeps what it does not replace",
         {{R"({"name":"First","version":"1.0"})", "First", "1.0"},
          {nullptr, "First", "1.0"},
          {R"({"name":"Second","version":""})", "Second", "1.0"},
          {R"({"version":"2.0"})", "Second", "2.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the context is reset between cases; the handler and its journal stay the same,
        // which does no harm as this test looks at the context alone.
        context = MCPClientContext{"MCP Client", std::nullopt, MCPTransportKind::stdio};
        for (const Step& step : c.steps) {
            // A null pointer leaves the member out altogether and sends "{}", which is not the
            // same input as a clientInfo of the wrong type.
            std::string params =
                step.clientInfo ? std::string(R"({"clientInfo":)") + step.clientInfo + "}" : "{}";
            // Called for its effect on the context. It also fails if a malformed clientInfo were
            // answered with an error, since the handshake must succeed regardless.
            result(initializeRequest(params));
            EXPECT_EQ(context.clientName, step.name);
            EXPECT_EQ(context.clientVersion, step.version);
            // The transport belongs to the session and is given by the caller, so a handshake
            // leaves it alone.
            EXPECT_EQ(context.transport, MCPTransportKind::stdio);
        }
    }
}

// The self-test name is matched with exact case and before trimming, so a capitalised name or one
// with a leading space is journaled like that of an ordinary client. The handshake is answered
// either way; only the journal and the post are left out.
TEST_F(MorvaneMCPHandlerTests, InitializeJournalsTheHandshakeExceptForTheSelfTest) {
    struct Case {
        const char* clientName;
        bool journaled;
    };
    const Case cases[] = {
        {"Claude Code", true},
        {"morvane-self-test-stdio", false},
        {"morvane-self-test", false},
        {"Morvane-Self-Test-stdio", true},
        {" morvane-self-test-stdio", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientName);
        // Each case gets its own directory, center and handler. With shared ones, the file or post
        // left by a journaled case would break the checks for absence in a later one.
        morvane::testing::TemporaryDirectory fresh;
        RecordingNotificationCenter posts;
        MorvaneMCPHandler own(fresh.path(), true, posts, clock);
        // Uses http where the fixture uses stdio, so the record below shows that the transport is
        // taken from the session that was passed in.
        MCPClientContext session{"MCP Client", std::nullopt, MCPTransportKind::http};
        std::string request = initializeRequest(R"({"clientInfo":{"name":")" + std::string(c.clientName) +
                                                R"(","version":"9.9"}})");
        ASSERT_TRUE(own.handleRawJSON(request, session).has_value());

        std::vector<MCPClientConnectionRecord> clients = own.activityStore().loadState().connectedClients;
        if (c.journaled) {
            ASSERT_EQ(clients.size(), 1u);
            // The journal stores the trimmed name although the context keeps the spaces, so "
            // morvane-self-test-stdio" is recorded without its leading space.
            EXPECT_EQ(clients[0].clientName, Unicode::trimmed(c.clientName));
            EXPECT_EQ(clients[0].clientVersion, "9.9");
            EXPECT_EQ(clients[0].transport, MCPTransportKind::http);
            // A handshake creates the record but does not count as a tool call.
            EXPECT_EQ(clients[0].toolCallCount, 0);
            EXPECT_EQ(posts.posts(MorvaneIPCNotification::mcpActivityDidChange).size(), 1u);
        } else {
            EXPECT_TRUE(clients.empty());
            // Skipping means that the journal is not written at all; an empty file would count as
            // a failure.
            EXPECT_FALSE(std::filesystem::exists(fresh.path() / "mcp-activity.json"));
            EXPECT_TRUE(posts.posts().empty());
        }
    }
}

// Turning notifications off must not turn the journal off. The second handler shares the fixture's
// directory and center, so its entry is read back through the fixture's handler, and a stray post
// would appear in the fixture's center.
TEST_F(MorvaneMCPHandlerTests, NoNotifyJournalsWithoutPosting) {
    MorvaneMCPHandler quiet = makeHandler(false);
    ASSERT_TRUE(
        quiet.handleRawJSON(initializeRequest(R"({"clientInfo":{"name":"Codex"}})"), context).has_value());
    EXPECT_EQ(journaledClientNames(), std::vector<std::string>{"Codex"});
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(MorvaneMCPHandlerTests, ToolsListHoldsTheCatalogueInOrder) {
    // The cursor is sent to show that it is ignored: the whole catalogue comes back in one reply.
    JSONValue value = result(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
    ASSERT_EQ(value.objectValue()->size(), 1u) << "no paging cursor";
    const JSONValue::Array& tools = *value.member("tools")->arrayValue();

    // What differs from tool to tool. openWorldHint is false throughout and so has no field here.
    // propertyCount covers required and optional arguments together: create_script has 8, of which
    // title and body are required.
    struct Expected {
        const char* name;
        bool readOnly;
        bool destructive;
        bool idempotent;
        std::vector<std::string> required;
        std::size_t propertyCount;
    };
    const Expected expected[] = {
        {"list_scripts", true, false, true, {}, 5},
        {"search_scripts", true, false, true, {"query"}, 2},
        {"get_script", true, false, true, {}, 2},
        {"create_script", false, false, false, {"title", "body"}, 8},
        {"update_script", false, false, true, {"script_id"}, 9},
        {"edit_script", false, false, false, {"operation"}, 10},
        {"duplicate_script", false, false, false, {}, 5},
        {"move_script", false, false, true, {}, 5},
        {"pin_script", false, false, true, {}, 3},
        {"trash_script", false, true, true, {}, 2},
        {"restore_script", false, false, true, {}, 2},
        {"analyze_script", true, false, true, {}, 4},
        {"open_script", false, false, true, {}, 2},
        {"list_folders", true, false, true, {}, 0},
        {"create_folder", false, false, false, {"name"}, 3},
        {"rename_folder", false, false, true, {"new_name"}, 3},
        {"delete_folder", false, true, true, {}, 2},
    };
    // The loop uses one index for both lists, so their lengths must agree before it starts.
    // Entries are compared by position, so a new tool has to be added here at the same place as in
    // the catalogue.
    ASSERT_EQ(tools.size(), std::size(expected));
    for (std::size_t index = 0; index < tools.size(); ++index) {
        const JSONValue& tool = tools[index];
        const Expected& e = expected[index];
        SCOPED_TRACE(e.name);
        // The four members are name, description, annotations and inputSchema, so an extra one
        // fails even if these are right.
        ASSERT_EQ(tool.objectValue()->size(), 4u);
        EXPECT_EQ(*tool.member("name"), JSONValue(e.name));
        EXPECT_NE(tool.member("description")->stringValue(), nullptr);
        EXPECT_EQ(*tool.member("annotations"), JSONValue::object({
                                                   {"readOnlyHint", e.readOnly},
                                                   {"destructiveHint", e.destructive},
                                                   {"idempotentHint", e.idempotent},
                                                   {"openWorldHint", false},
                                               }));
        const JSONValue& schema = *tool.member("inputSchema");
        ASSERT_EQ(schema.objectValue()->size(), 3u);
        EXPECT_EQ(*schema.member("type"), JSONValue("object"));
        // A tool without required arguments gives an empty array, so "required" has to be present
        // in every schema and may not be left out when there is nothing to list.
        JSONValue::Array required(e.required.begin(), e.required.end());
        EXPECT_EQ(*schema.member("required"), JSONValue(required));
        const JSONValue::Object& properties = *schema.member("properties")->objectValue();
        EXPECT_EQ(properties.size(), e.propertyCount);
        for (const auto& [name, property] : properties) {
            SCOPED_TRACE(name);
            // A property consists of type and description; "operation" of edit_script also has an
            // enum, which makes three.
            std::size_t keys = name == "operation" ? 3u : 2u;
            EXPECT_EQ(property.objectValue()->size(), keys);
            EXPECT_NE(property.member("description")->stringValue(), nullptr);
        }
        // A required name that is missing from the properties would ask the client for an argument
        // that the schema does not describe.
        for (const std::string& name : e.required) {
            EXPECT_TRUE(properties.contains(name)) << name;
        }
    }
}

TEST_F(MorvaneMCPHandlerTests, ToolDefinitionsAreWrittenExactly) {
    JSONValue value = result(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    const JSONValue::Array& tools = *value.member("tools")->arrayValue();
    // The tools below are picked by position, so the count is made certain first. Index 3 is
    // create_script, 4 update_script, 5 edit_script, 9 trash_script and 13 list_folders.
    ASSERT_EQ(tools.size(), 17u);
    // Nullable destinations, an en dash, sorted keys and escaped slashes.
    EXPECT_EQ(
        tools[4].serialized(),
        R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
        R"("readOnlyHint":false},"description":"Update a Morvane script's title, full body, target WPM, )"
        R"(folder, or pin state. Automatically saves a pre-edit snapshot for 1-click undo in Morvane.",)"
        R"("inputSchema":{"properties":{"body":{"description":"Replacement script body.","type":"string"},)"
        R"("create_folder_if_missing":{"description":"Create folder_name if it doesn't exist.",)"
        R"("type":"boolean"},"folder_id":{"description":"Move to folder UUID, or null\/'unfiled' to )"
        R"(unfile.","type":["string","null"]},"folder_name":{"description":"Move to folder by name, or )"
        R"(null\/'unfiled' to unfile.","type":["string","null"]},"open_in_morvane":{"description":)"
        R"("Select the updated script in the open Morvane workspace.","type":"boolean"},"pinned":)"
        R"({"description":"Set pinned state.","type":"boolean"},"script_id":{"description":"UUID of the )"
        R"(script to update.","type":"string"},"target_wpm":{"description":"Target speaking pace in WPM )"
        "(60\u2013260).\",\"type\":\"integer\"},"
        R"("title":{"description":"New script title.","type":"string"}},"required":["script_id"],)"
        R"("type":"object"},"name":"update_script"})");
    // The schema spells out the allowed values. They are compared as an array, so their order
    // counts as well.
    const JSONValue& operation = *tools[5].member("inputSchema")->member("properties")->member("operation");
    EXPECT_EQ(
        operation,
        JSONValue::object({
            {"type", "string"},
            {"description", "Type of surgical edit to apply."},
            {"enum", JSONValue::array({"replace_text", "append_text", "prepend_text", "replace_section"})},
        }));
    // list_folders takes no arguments, and its schema still carries an empty object and an empty
    // array.
    EXPECT_EQ(*tools[13].member("inputSchema"),
              JSONValue::object({{"type", "object"},
                                 {"properties", JSONValue(JSONValue::Object{})},
                                 {"required", JSONValue(JSONValue::Array{})}}));
    // The text for create_script names a default pace of 145, which the otherwise similar text for
    // update_script above does not.
    const JSONValue& targetWPM = *tools[3].member("inputSchema")->member("properties")->member("target_wpm");
    EXPECT_EQ(*targetWPM.member("description"),
              JSONValue("Target speaking pace in WPM (60\u2013260, default 145)."));
    EXPECT_EQ(*tools[9].member("description"),
              JSONValue("Soft-delete a script by moving it to Recently Deleted. Fully recoverable via "
                        "restore_script or in Morvane; permanent deletion is never performed via MCP."));
}

TEST_F(MorvaneMCPHandlerTests, ResourceListsAreWrittenExactly) {
    EXPECT_EQ(
        reply(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"resources":[)"
        R"({"description":"Overview of Morvane script\/folder counts and formatting syntax.",)"
        R"("mimeType":"application\/json","name":"Morvane Library Summary","uri":"morvane:\/\/library\/summary"},)"
        R"({"description":"All script folders and counts.","mimeType":"application\/json",)"
        R"("name":"Morvane Folders","uri":"morvane:\/\/folders"},)"
        R"({"description":"Index of all active teleprompter scripts.","mimeType":"application\/json",)"
        R"("name":"Morvane Scripts","uri":"morvane:\/\/scripts"}]}})");
    // The cursor is ignored here too. A template carries "uriTemplate" with an {id} placeholder
    // where the fixed resources carry "uri".
    EXPECT_EQ(
        reply(R"({"jsonrpc":"2.0","id":2,"method":"resources/templates/list","params":{"cursor":"1"}})"),
        R"({"id":2,"jsonrpc":"2.0","result":{"resourceTemplates":[)"
        R"({"description":"Full Markdown content of a specific Morvane teleprompter script.",)"
        R"("mimeType":"text\/markdown","name":"Morvane Script Document","uriTemplate":"morvane:\/\/scripts\/{id}"}]}})");
}

// Arrays are compared in order, so both the prompts and their arguments must keep their positions.
// topic and script_id are announced as required, but prompts/get does not refuse a request without
// them: it puts in a default text, as the tests of the two prompts show.
TEST_F(MorvaneMCPHandlerTests, PromptsListDescribesBothPrompts) {
    JSONValue expected = JSONValue::object({
        {"prompts",
         JSONValue::array({
             JSONValue::object({
                 {"name", "write_teleprompter_script"},
                 {"description", "Write a spoken-word script formatted for Morvane with # Section markers, "
                                 "[stage cues], **emphasis**, and verified duration."},
                 {"arguments",
                  JSONValue::array({
                      JSONValue::object({{"name", "topic"},
                                         {"description", "What the video, keynote, or update is about."},
                                         {"required", true}}),
                      JSONValue::object(
                          {{"name", "duration_seconds"},
                           {"description", "Target spoken length in seconds (e.g. 60, 120, 300)."},
                           {"required", false}}),
                      JSONValue::object(
                          {{"name", "tone"},
                           {"description",
                            "Desired delivery tone (e.g. crisp & energetic, warm & executive)."},
                           {"required", false}}),
                      JSONValue::object({{"name", "folder"},
                                         {"description", "Optional Morvane folder name."},
                                         {"required", false}}),
                  })},
             }),
             JSONValue::object({
                 {"name", "polish_for_delivery"},
                 {"description",
                  "Tighten an existing Morvane script for natural spoken pacing, cue headings, "
                  "and stage directions."},
                 {"arguments",
                  JSONValue::array({
                      JSONValue::object({{"name", "script_id"},
                                         {"description", "Script UUID or title to polish."},
                                         {"required", true}}),
                      JSONValue::object({{"name", "target_duration_seconds"},
                                         {"description", "Optional target speaking length in seconds."},
                                         {"required", false}}),
                  })},
             }),
         })},
    });
    EXPECT_EQ(result(R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})"), expected);
}

// The one user message of a "prompts/get" result, checked for shape; returns its text.
std::string promptText(const JSONValue& result, const char* description) {
    // The two members are description and messages; the count makes any further one fail.
    EXPECT_EQ(result.objectValue()->size(), 2u);
    // This description belongs to the prompts/get result and is worded differently from the one
    // that prompts/list gives for the same prompt, so a change to one does not cover the other.
    EXPECT_EQ(*result.member("description"), JSONValue(description));
    const JSONValue::Array& messages = *result.member("messages")->arrayValue();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(*messages[0].member("role"), JSONValue("user"));
    const JSONValue& content = *messages[0].member("content");
    EXPECT_EQ(content.objectValue()->size(), 2u);
    EXPECT_EQ(*content.member("type"), JSONValue("text"));
    return *content.member("text")->stringValue();
}

// As in initializeRequest, the params are pasted in unchanged, which lets a test send an array or
// a name of the wrong type.
std::string promptsGet(std::string_view params) {
    return R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":)" + std::string(params) + "}";
}

// An argument is used whenever it is a string, even an empty one. If it is absent or has another
// type, its default takes its place and the request still succeeds.
TEST_F(MorvaneMCPHandlerTests, WritePromptUsesArgumentsOrDefaults) {
    // Rebuilds the complete prompt from its four variable parts, so a change to the fixed wording
    // in the handler has to be repeated here. The folder part is a whole sentence that lands
    // inside the parentheses of step 3: a folder of Keynotes gives (Save it into the "Keynotes"
    // folder.) there.
    auto expectedText = [](std::string_view topic, std::string_view duration, std::string_view tone,
                           std::string_view folderSentence) {
        return "Write a spoken teleprompter script for Morvane about: " + std::string(topic) +
               ".\n"
               "\n"
               "Requirements:\n"
               "- Target speaking duration: ~" +
               std::string(duration) +
               " seconds (assume ~145 WPM unless specified).\n"
               "- Tone: " +
               std::string(tone) +
               ".\n"
               "- Use `# Section Title` cue headers for each logical beat (e.g., `# Opening Hook`, `# Key "
               "Points`, `# Closing`).\n"
               "- Add natural inline stage cues like `[smile]`, `[pause]`, or `[breathe]` where the speaker "
               "should pace themselves.\n"
               "- Highlight key vocal stress points with `**bold**`.\n"
               "- Write for the ear, not the page: crisp short sentences and clean transitions.\n"
               "\n"
               "Workflow:\n"
               "1. Call `analyze_script` on your draft to verify the exact spoken word count and estimated "
               "read "
               "duration.\n"
               "2. Adjust length if it's more than ~15% away from the target duration.\n"
               "3. Save the finished script with `create_script` (" +
               std::string(folderSentence) +
               ") and pass `open_in_morvane: true` so it appears immediately in Morvane.";
    };
    // Stands in step 3 when no folder was given as a string.
    const std::string defaultFolder =
        "Choose an appropriate existing folder (check `list_folders`) or leave it in All Scripts.";
    struct Case {
        const char* name;
        const char* params;
        std::string text;
    };
    // Numbers are not converted: a duration of "120" gives "~120 seconds", while the number 120
    // counts as absent and gives "~90 seconds". An empty folder is not absent either, and yields a
    // sentence with an empty pair of quotes.
    const Case cases[] = {
        {"defaults", R"({"name":"write_teleprompter_script"})",
         expectedText("the user's topic", "90", "conversational, confident, and clear", defaultFolder)},
        {"arguments not an object", R"({"name":"write_teleprompter_script","arguments":["topic"]})",
         expectedText("the user's topic", "90", "conversational, confident, and clear", defaultFolder)},
        {"all given",
         R"({"name":"write_teleprompter_script","arguments":{"topic":"Q3 \"launch\"","duration_seconds":"120",)"
         R"("tone":"warm","folder":"Keynotes"}})",
         expectedText("Q3 \"launch\"", "120", "warm", "Save it into the \"Keynotes\" folder.")},
        {"non-strings count as absent",
         R"({"name":"write_teleprompter_script","arguments":{"topic":5,"duration_seconds":120,"tone":null,)"
         R"("folder":true}})",
         expectedText("the user's topic", "90", "conversational, confident, and clear", defaultFolder)},
        {"empty strings are given",
         R"({"name":"write_teleprompter_script","arguments":{"topic":"","folder":""}})",
         expectedText("", "90", "conversational, confident, and clear", "Save it into the \"\" folder.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is compared after the reply has been parsed, so the quotes around launch appear
        // as plain quotes and not in their escaped form.
        EXPECT_EQ(promptText(result(promptsGet(c.params)),
                             "Draft a Morvane-formatted teleprompter script with verified timing."),
                  c.text);
    }
}

// The same rule for arguments as in the other prompt, here with script_id and
// target_duration_seconds.
TEST_F(MorvaneMCPHandlerTests, PolishPromptUsesArgumentsOrDefaults) {
    // Only the script and the sentence about length vary. The length sentence forms a bullet of
    // its own, so it is present whether or not a length was given.
    auto expectedText = [](std::string_view script, std::string_view lengthSentence) {
        return "Load script " + std::string(script) +
               " using `get_script`, then polish it for live teleprompter delivery in Morvane:\n"
               "- Break long sentences into breathable spoken lines.\n"
               "- Ensure logical `# Section` cue headings exist so the speaker can jump between beats.\n"
               "- Insert helpful `[pause]`, `[breathe]`, or `[smile]` stage cues where pacing helps.\n"
               "- Emphasize pivotal words with `**bold**`.\n"
               "- " +
               std::string(lengthSentence) +
               "\n"
               "- Verify word count and estimated read time with `analyze_script`, then save your revision "
               "with "
               "`update_script`.";
    };
    const std::string preserve = "Preserve the core length while tightening wordy phrases.";
    struct Case {
        const char* name;
        const char* params;
        std::string text;
    };
    // A length of "45" as a string gives "Aim for roughly 45 seconds", while the number 45 counts
    // as absent and keeps the sentence about preserving the length.
    const Case cases[] = {
        {"defaults", R"({"name":"polish_for_delivery","arguments":{}})",
         expectedText("the target script", preserve)},
        {"id and length",
         R"({"name":"polish_for_delivery","arguments":{"script_id":"Weekly Update","target_duration_seconds":"45"}})",
         expectedText("Weekly Update", "Aim for roughly 45 seconds of spoken read time.")},
        {"empty id", R"({"name":"polish_for_delivery","arguments":{"script_id":""}})",
         expectedText("", preserve)},
        {"numeric length counts as absent",
         R"({"name":"polish_for_delivery","arguments":{"target_duration_seconds":45}})",
         expectedText("the target script", preserve)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(promptText(result(promptsGet(c.params)),
                             "Polish an existing Morvane script for natural spoken delivery."),
                  c.text);
    }
    // Spells out the result of an empty id without using expectedText: "Load script ", then
    // nothing, then " using" leaves two spaces, and the default "the target script" does not step
    // in.
    EXPECT_TRUE(
        promptText(result(promptsGet(R"({"name":"polish_for_delivery","arguments":{"script_id":""}})")),
                   "Polish an existing Morvane script for natural spoken delivery.")
            .starts_with("Load script  using"));
}

// A name that is absent or not a string is "missing"; a string that matches neither prompt exactly
// is "unknown". Case and padding count, and the name is quoted back as it was sent, which explains
// the two spaces in the last message. Both outcomes use -32602, the code for invalid params.
TEST_F(MorvaneMCPHandlerTests, PromptsGetRejectsMissingOrUnknownNames) {
    struct Case {
        const char* name;
        std::string request;
        const char* message;
    };
    const Case cases[] = {
        {"no params", R"({"jsonrpc":"2.0","id":1,"method":"prompts/get"})", "Missing prompt name"},
        {"params not an object", promptsGet(R"(["write_teleprompter_script"])"), "Missing prompt name"},
        {"no name", promptsGet(R"({"arguments":{}})"), "Missing prompt name"},
        {"numeric name", promptsGet(R"({"name":5})"), "Missing prompt name"},
        {"capitalised", promptsGet(R"({"name":"Write_Teleprompter_Script"})"),
         "Unknown prompt: Write_Teleprompter_Script"},
        {"padded", promptsGet(R"({"name":" polish_for_delivery"})"), "Unknown prompt:  polish_for_delivery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is pasted into the expected JSON unescaped, which works because none of
        // these messages holds a character that the reply would escape, such as a quote or a
        // slash.
        EXPECT_EQ(reply(c.request), R"({"error":{"code":-32602,"message":")" + std::string(c.message) +
                                        R"("},"id":1,"jsonrpc":"2.0"})");
    }
}

// Answering these requests must not create the journal or any other file, unlike an initialize,
// which writes mcp-activity.json.
TEST_F(MorvaneMCPHandlerTests, ReadingRequestsLeaveTheDirectoryUntouched) {
    for (const char* method :
         {"ping", "tools/list", "resources/list", "resources/templates/list", "prompts/list"}) {
        SCOPED_TRACE(method);
        // The reply has to exist, or an untouched directory would only show that the request was
        // never handled.
        ASSERT_TRUE(reply(R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + "\"}").has_value());
    }
    ASSERT_TRUE(reply(promptsGet(R"({"name":"polish_for_delivery"})")).has_value());
    // This also covers the building of the handler in the fixture, as anything it had written to
    // the directory would be found here.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    EXPECT_TRUE(center.posts().empty());
}

} // namespace
} // namespace morvane

/*
 * Checks the router that turns a parsed HTTP request into a response for an MCP server on the
 * loopback interface. A foreign Host or Origin is refused first; then method and path choose the
 * answer, and a POST hands its body to a message handler together with a client context. The
 * context comes from the session table if the sent Mcp-Session-Id is known there, else it is made
 * from the User-Agent. After the handler has run, the context is stored under the sent id, or
 * under a fresh one for initialize.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneMCP/Transport/HTTPRequestRouter.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Records every message with the context it saw; answers with a fixed reply.
struct FakeHandler {
    // Both members are copies. The body arrives as a view and the context as a reference that the
    // handler may go on to change, so only a copy keeps what was seen at the time of the call.
    struct Call {
        std::string body;
        MCPClientContext context;
    };

    std::vector<Call> calls;
    // An empty optional stands for a message that has no answer, such as a notification.
    std::optional<std::string> reply = std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // Applied to the context after recording, like "initialize" does.
    std::optional<std::string> renameClientTo;

    // The returned function holds a pointer to this object, so the object must outlive the router
    // and must not be moved. In return, a test can change the reply or the client name after the
    // router has been built, because both are read at each call.
    HTTPRequestRouter::MessageHandler function() {
        return [this](std::string_view body, MCPClientContext& context) {
            // Recording comes before the renaming, so calls shows the context as the router passed
            // it in, while the router's session table shows what the handler made of it.
            calls.push_back({std::string(body), context});
            if (renameClientTo) {
                context.clientName = *renameClientTo;
                context.clientVersion = "1.0";
            }
            return reply;
        };
    }
};

// Builds a request without the parser, so the tests must give header names in lower case, which is
// how the parser delivers them.
ParsedHTTPRequest request(std::string method, std::string path, ParsedHTTPRequest::Headers headers = {},
                          std::string body = {}) {
    return ParsedHTTPRequest{std::move(method), std::move(path), std::move(headers), std::move(body)};
}

// The fake handler does not read the clientInfo in this text; a test that wants the client renamed
// sets renameClientTo.
const std::string initializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude"}}})";
const std::string toolsListBody = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

const HTTPResponsePayload::Headers noBaseHeaders = {};

// The handler must be declared before the router, because members are initialised in that order
// and the router's initialiser calls the handler. GoogleTest builds a new fixture for each test,
// so recorded calls and sessions do not carry over.
class HTTPRequestRouterTests : public testing::Test {
protected:
    FakeHandler handler;
    HTTPRequestRouter router{handler.function()};
};

TEST_F(HTTPRequestRouterTests, HostTest) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"localhost", true},
        {"LOCALHOST:48621", true},
        {"127.0.0.1", true},
        {"127.0.0.1:80", true},
        {"[::1]", true},
        {"[::1]:3000", true},
        {" \tlocalhost\r\n", true},
        {"localhost:", true},
        {"localhost:anything", true},
        {"", false},
        {"   ", false},
        {"127.0.0.2", false},
        {"::1", false},
        {"localhost.example", false},
        {"localhostx", false},
        {"example.com", false},
        {"127.0.0.1.nip.io", false},
        {"[::1]x", false},
        {"0.0.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(HTTPRequestRouter::isAllowedLoopbackHost(c.host), c.allowed);
    }
}

TEST_F(HTTPRequestRouterTests, OriginTest) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"null", true},
        {" NULL ", true},
        {"http://localhost", true},
        {"http://localhost:5173", true},
        {"HTTPS://LOCALHOST", true},
        {"https://127.0.0.1", true},
        {"http://[::1]:3000", true},
        {"http://127.0.0.1:8080/some/path?q=1", true},
        {"http://user@localhost", true},
        {"file://", false},
        {"file:///tmp/x.html", false},
        {"http://localhost.example", false},
        {"http://127.0.0.2", false},
        {"http://example.com", false},
        {"ws://localhost", false},
        {"localhost", false},
        {"http:localhost", false},
        {"http://", false},
        {"http://[::1", false},
        {"http://localhost@example.com", false},
        {"", false},
        {"chrome-extension://abcdef", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(HTTPRequestRouter::isAllowedOrigin(c.origin), c.allowed);
    }
}

TEST_F(HTTPRequestRouterTests, NonLoopbackHostOrOriginIsRefusedBeforeAnythingElse) {
    const std::string hostMessage =
        R"({"error":"Forbidden Host header; Morvane MCP only accepts loopback requests."})";
    const std::string originMessage =
        R"({"error":"Forbidden Origin header; only local clients are permitted."})";
    struct Case {
        const char* name;
        ParsedHTTPRequest request;
        std::string body;
    };
    // The rows use requests that would each get a different answer if the check came later, such
    // as 404 for the unknown path or 204 for the preflight. When both headers are bad, the Host
    // message wins. An empty Host header is refused, whereas the tests below that send none at all
    // are served.
    const std::vector<Case> cases = {
        {"host on a POST", request("POST", "/mcp", {{"host", "evil.example"}}, toolsListBody), hostMessage},
        {"host on an unknown path and method", request("PUT", "/nowhere", {{"host", "127.0.0.2"}}),
         hostMessage},
        {"empty host", request("GET", "/health", {{"host", ""}}), hostMessage},
        {"host checked before origin", request("OPTIONS", "/", {{"host", "::1"}, {"origin", "file://"}}),
         hostMessage},
        {"origin on a POST",
         request("POST", "/mcp", {{"origin", "http://localhost.example"}}, initializeBody), originMessage},
        {"origin on a preflight", request("OPTIONS", "/mcp", {{"host", "localhost"}, {"origin", "file://"}}),
         originMessage},
        {"origin on an event stream",
         request("GET", "/mcp", {{"origin", "https://example.com"}, {"accept", "text/event-stream"}}),
         originMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPResponsePayload payload = router.evaluate(c.request, 48621);
        // The whole payload is compared, which also shows that a refusal carries none of the usual
        // cache and cross-origin headers.
        EXPECT_EQ(payload,
                  (HTTPResponsePayload{403, "Forbidden", {{"Content-Type", "application/json"}}, c.body}));
    }
    // One row posts an initialize, so the empty table shows that a refused request cannot open a
    // session.
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(router.sessions().empty());
}

TEST_F(HTTPRequestRouterTests, RoutesAnswerWithTheirStatusHeadersAndBodies) {
    // These two headers are on each answer in the table below, the errors and the empty ones
    // included.
    const HTTPResponsePayload::Headers base = {{"Access-Control-Expose-Headers", "Mcp-Session-Id"},
                                               {"Cache-Control", "no-store"}};
    // The argument is taken by value because merge moves entries out of it. A name already in the
    // base would keep the base's value, so callers pass new names only.
    auto with = [&](HTTPResponsePayload::Headers extra) {
        HTTPResponsePayload::Headers headers = base;
        headers.merge(extra);
        return headers;
    };
    const HTTPResponsePayload::Headers preflight = with({
        {"Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, Accept, Mcp-Session-Id, Mcp-Protocol-Version"},
    });
    const std::string notFound = R"({"error":"Not Found. Use POST /mcp."})";
    const std::string getWithoutStream =
        R"({"error":"Use POST /mcp for JSON-RPC requests or GET /mcp with Accept: text/event-stream."})";
    const HTTPResponsePayload::Headers jsonHeaders = with({{"Content-Type", "application/json"}});
    // Two forms of 405 exist: a GET without a matching Accept gets this one with a JSON hint,
    // while an unsupported method gets the Allow header, an empty body and no Content-Type.
    const HTTPResponsePayload::Headers notAllowedJSON =
        with({{"Allow", "POST, GET, DELETE, OPTIONS"}, {"Content-Type", "application/json"}});

    struct Case {
        const char* name;
        ParsedHTTPRequest request;
        HTTPResponsePayload expected;
    };
    // The query is cut off before the path is compared: "/?a=b" counts as "/", while "?x=1" leaves
    // an empty path and is not found. "/" and "/mcp" are the same endpoint. DELETE answers 204
    // whether or not the session exists, so it can be repeated. The Origin is echoed exactly as
    // sent, spaces included, and Vary keeps a cache from giving one origin's answer to another.
    const std::vector<Case> cases = {
        {"preflight on any path", request("OPTIONS", "/anything"), {204, "No Content", preflight, ""}},
        {"preflight on /mcp with a local host",
         request("OPTIONS", "/mcp", {{"host", "localhost:48621"}}),
         {204, "No Content", preflight, ""}},
        {"POST on /health is not found",
         request("POST", "/health"),
         {404, "Not Found", jsonHeaders, notFound}},
        {"unknown path", request("GET", "/mcp/extra"), {404, "Not Found", jsonHeaders, notFound}},
        {"query alone is not a path", request("GET", "?x=1"), {404, "Not Found", jsonHeaders, notFound}},
        {"paths are case-sensitive", request("GET", "/MCP"), {404, "Not Found", jsonHeaders, notFound}},
        {"GET /mcp without an event-stream Accept",
         request("GET", "/mcp", {{"accept", "application/json"}}),
         {405, "Method Not Allowed", notAllowedJSON, getWithoutStream}},
        {"GET / without Accept",
         request("GET", "/"),
         {405, "Method Not Allowed", notAllowedJSON, getWithoutStream}},
        {"PUT /mcp",
         request("PUT", "/mcp"),
         {405, "Method Not Allowed", with({{"Allow", "POST, GET, DELETE, OPTIONS"}}), ""}},
        {"PATCH / with a query",
         request("PATCH", "/?a=b"),
         {405, "Method Not Allowed", with({{"Allow", "POST, GET, DELETE, OPTIONS"}}), ""}},
        {"DELETE without a session", request("DELETE", "/mcp"), {204, "No Content", base, ""}},
        {"DELETE with an unknown session",
         request("DELETE", "/mcp", {{"mcp-session-id", "nope"}}),
         {204, "No Content", base, ""}},
        {"event stream",
         request("GET", "/mcp?x=1", {{"accept", "Text/Event-Stream, application/json"}}),
         {200, "OK", base, "", true}},
        {"origin echoed with Vary",
         request("PUT", "/mcp", {{"origin", " null "}}),
         {405, "Method Not Allowed",
          with({{"Allow", "POST, GET, DELETE, OPTIONS"},
                {"Access-Control-Allow-Origin", " null "},
                {"Vary", "Origin"}}),
          ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(router.evaluate(c.request, 48621), c.expected);
    }
    // No row is a POST to the endpoint, so nothing may have reached the handler.
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(HTTPRequestRouterTests, HealthReportsTheActivePortPrettyPrintedWithEscapedSlashes) {
    for (const std::string path : {"/health", "/health?probe=1"}) {
        SCOPED_TRACE(path);
        // The port differs from the one in the other tests, so an answer with a fixed port would
        // fail here.
        const HTTPResponsePayload payload =
            router.evaluate(request("GET", path, {{"origin", "http://localhost:3000"}}), 51234);
        EXPECT_EQ(payload.status, 200);
        EXPECT_EQ(payload.statusText, "OK");
        EXPECT_EQ(payload.headers, (HTTPResponsePayload::Headers{
                                       {"Access-Control-Allow-Origin", "http://localhost:3000"},
                                       {"Access-Control-Expose-Headers", "Mcp-Session-Id"},
                                       {"Cache-Control", "no-store"},
                                       {"Content-Type", "application/json"},
                                       {"Vary", "Origin"},
                                   }));
        // Comparing parsed values checks the content whatever the layout. Parsing loses escapes,
        // line breaks and the order of keys, so the checks below look at the raw text for those.
        EXPECT_EQ(JSONValue::parse(payload.body), JSONValue::object({
                                                      {"endpoint", "http://127.0.0.1:51234/mcp"},
                                                      {"server", "morvane"},
                                                      {"status", "ok"},
                                                      {"version", "1.2.0"},
                                                  }));
        EXPECT_NE(payload.body.find(R"("http:\/\/127.0.0.1:51234\/mcp")"), std::string::npos) << payload.body;
        EXPECT_NE(payload.body.find('\n'), std::string::npos) << "pretty-printed";
        // The order is checked by position: each key must start before the next one in the
        // alphabet.
        const std::size_t endpoint = payload.body.find("\"endpoint\"");
        const std::size_t server = payload.body.find("\"server\"");
        const std::size_t status = payload.body.find("\"status\"");
        const std::size_t version = payload.body.find("\"version\"");
        EXPECT_LT(endpoint, server);
        EXPECT_LT(server, status);
        EXPECT_LT(status, version);
    }
}

TEST_F(HTTPRequestRouterTests, PostHandsTheBodyToTheHandlerAndAnswersItsReply) {
    for (const std::string path : {"/mcp", "/", "/mcp?x=1"}) {
        SCOPED_TRACE(path);
        // Cleared in each round so that the count below is that of this request alone.
        handler.calls.clear();
        const HTTPResponsePayload payload = router.evaluate(request("POST", path, {}, toolsListBody), 1);
        // Has to stop the test on a mismatch, because the next line reads the first call.
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].body, toolsListBody);
        EXPECT_EQ(payload, (HTTPResponsePayload{200,
                                                "OK",
                                                {{"Access-Control-Expose-Headers", "Mcp-Session-Id"},
                                                 {"Cache-Control", "no-store"},
                                                 {"Content-Type", "application/json"}},
                                                *handler.reply}));
    }
    // Neither a session header nor a User-Agent: a fresh default context, and no session is stored.
    EXPECT_EQ(handler.calls[0].context,
              (MCPClientContext{"HTTP MCP Client", std::nullopt, MCPTransportKind::http}));
    EXPECT_TRUE(router.sessions().empty());
}

TEST_F(HTTPRequestRouterTests, PostWithoutReplyIsAcceptedWithEmptyBody) {
    handler.reply = std::nullopt;
    // The sent session id is returned even though there is no reply, and with no body there is no
    // Content-Type either.
    const HTTPResponsePayload payload = router.evaluate(
        request("POST", "/mcp", {{"mcp-session-id", "s1"}}, R"({"jsonrpc":"2.0","method":"x"})"), 1);
    EXPECT_EQ(payload, (HTTPResponsePayload{202,
                                            "Accepted",
                                            {{"Access-Control-Expose-Headers", "Mcp-Session-Id"},
                                             {"Cache-Control", "no-store"},
                                             {"Mcp-Session-Id", "s1"}},
                                            ""}));
}

TEST_F(HTTPRequestRouterTests, ClientNameOfANewContextComesFromTheUserAgent) {
    struct Case {
        const char* userAgent;
        const char* clientName;
    };
    // The name is the first non-empty piece between slashes: "my-agent/2.0 (mac)" gives "my-agent"
    // and "/leading/slash" gives "leading". If no piece is left, as with "///", the default name
    // is used. The version in the header is not taken over, so the context has none.
    const std::vector<Case> cases = {
        {"my-agent/2.0 (mac)", "my-agent"}, {"curl", "curl"},        {"/leading/slash", "leading"},
        {"///", "HTTP MCP Client"},         {"", "HTTP MCP Client"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        handler.calls.clear();
        router.evaluate(request("POST", "/mcp", {{"user-agent", c.userAgent}}, toolsListBody), 1);
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].context,
                  (MCPClientContext{c.clientName, std::nullopt, MCPTransportKind::http}));
    }
}

TEST_F(HTTPRequestRouterTests, InitializeStartsASessionThatLaterRequestsContinue) {
    // Plays the part of a real initialize, which fills in the client's name, so that the table can
    // be checked for what the handler changed.
    handler.renameClientTo = "Claude";
    const HTTPResponsePayload first = router.evaluate(request("POST", "/mcp", {}, initializeBody), 1);
    ASSERT_EQ(first.headers.count("Mcp-Session-Id"), 1u);
    const std::string sessionID = first.headers.at("Mcp-Session-Id");
    // The id must be a UUID in its lower-case form; reading it and writing it again shows both.
    const auto uuid = UUID::fromString(sessionID);
    ASSERT_TRUE(uuid.has_value()) << sessionID;
    EXPECT_EQ(sessionID, uuid->lowercaseString());
    ASSERT_EQ(router.sessions().count(sessionID), 1u);
    // The name is the one set during the call, so the context is stored after the handler has
    // returned and not before.
    EXPECT_EQ(router.sessions().at(sessionID), (MCPClientContext{"Claude", "1.0", MCPTransportKind::http}));

    // With renaming off, the name seen in the next call can only come from the session table. The
    // User-Agent sent along must not replace it.
    handler.renameClientTo = std::nullopt;
    const HTTPResponsePayload second = router.evaluate(
        request("POST", "/mcp", {{"mcp-session-id", sessionID}, {"user-agent", "other/1"}}, toolsListBody),
        1);
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[1].context, (MCPClientContext{"Claude", "1.0", MCPTransportKind::http}));
    EXPECT_EQ(second.headers.at("Mcp-Session-Id"), sessionID);

    // A second initialize naming the session starts a new one from a copy; the old one stays.
    const HTTPResponsePayload third =
        router.evaluate(request("POST", "/mcp", {{"mcp-session-id", sessionID}}, " \n" + initializeBody), 1);
    // White space before the JSON does not hide the initialize method, so the sent id is replaced
    // by a new one here too.
    const std::string newID = third.headers.at("Mcp-Session-Id");
    EXPECT_NE(newID, sessionID);
    // Without the copy this context would bear the default name, as no User-Agent was sent.
    EXPECT_EQ(handler.calls[2].context.clientName, "Claude");
    EXPECT_EQ(router.sessions().size(), 2u);

    // Ids are compared exactly.
    std::string upper = sessionID;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    router.evaluate(request("POST", "/mcp", {{"mcp-session-id", upper}}, toolsListBody), 1);
    // The upper-cased id is unknown, so it gets a default context and an entry of its own, the
    // third.
    EXPECT_EQ(handler.calls[3].context.clientName, "HTTP MCP Client");
    EXPECT_EQ(router.sessions().size(), 3u);

    // Removes just the session named in the header: of the three entries two remain.
    router.evaluate(request("DELETE", "/mcp", {{"mcp-session-id", sessionID}}), 1);
    EXPECT_EQ(router.sessions().count(sessionID), 0u);
    EXPECT_EQ(router.sessions().size(), 2u);
}

TEST_F(HTTPRequestRouterTests, OnlyASingleInitializeRequestIssuesANewSessionID) {
    struct Case {
        const char* name;
        std::string body;
        bool newSession;
    };
    const std::vector<Case> cases = {
        {"initialize", initializeBody, true},
        {"initialize notification", R"({"jsonrpc":"2.0","method":"initialize"})", true},
        {"escaped method name", R"({"jsonrpc":"2.0","id":1,"method":"\u0069nitialize"})", true},
        {"initialize inside a batch", "[" + initializeBody + "]", false},
        {"other method", toolsListBody, false},
        {"method in other capitalisation", R"({"jsonrpc":"2.0","id":1,"method":"Initialize"})", false},
        {"initialize with a bad id does not decode", R"({"jsonrpc":"2.0","id":1.5,"method":"initialize"})",
         false},
        {"initialize without jsonrpc does not decode", R"({"id":1,"method":"initialize"})", false},
        {"not JSON", "initialize", false},
        {"initialize as a parameter",
         R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"initialize"}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty table, so that the size of 1 below is down to this request
        // alone.
        router.forgetSessions();
        const HTTPResponsePayload payload =
            router.evaluate(request("POST", "/mcp", {{"mcp-session-id", "sent-id"}}, c.body), 1);
        ASSERT_EQ(payload.headers.count("Mcp-Session-Id"), 1u);
        const std::string& sessionID = payload.headers.at("Mcp-Session-Id");
        // Tests both directions at once: a new session must have another id, and in the other rows
        // the sent id must come back unchanged.
        EXPECT_EQ(sessionID != "sent-id", c.newSession) << sessionID;
        // For a new session the sent id must not be stored as well, which would make two entries.
        EXPECT_EQ(router.sessions().size(), 1u);
        EXPECT_EQ(router.sessions().count(sessionID), 1u);
    }
}

TEST_F(HTTPRequestRouterTests, UnknownSessionIDIsTakenOverWithAContextFromTheUserAgent) {
    // "abc" is not a UUID, so a sent id is accepted as it stands, without a check of its form. The
    // client's next request with that id will then find the context stored here.
    const HTTPResponsePayload payload = router.evaluate(
        request("POST", "/mcp", {{"mcp-session-id", "abc"}, {"user-agent", "my-agent/2.0 (mac)"}},
                toolsListBody),
        1);
    EXPECT_EQ(payload.status, 200);
    EXPECT_EQ(payload.headers.at("Mcp-Session-Id"), "abc");
    ASSERT_EQ(router.sessions().count("abc"), 1u);
    EXPECT_EQ(router.sessions().at("abc"),
              (MCPClientContext{"my-agent", std::nullopt, MCPTransportKind::http}));
}

TEST_F(HTTPRequestRouterTests, SessionTableHoldsAtMostSixtyFourEntries) {
    // The ids are all different, so the size grows from 1 to 64 and stays there at the 65th
    // request: an entry has to go before or when a new one is stored. Which one goes is not
    // checked here.
    for (int index = 0; index < 65; ++index) {
        router.evaluate(
            request("POST", "/mcp", {{"mcp-session-id", "session-" + std::to_string(index)}}, toolsListBody),
            1);
        EXPECT_EQ(router.sessions().size(), std::min(index + 1, 64));
    }
    // Sessions opened by initialize come under the same limit: 20 more leave the full table at 64.
    for (int index = 0; index < 20; ++index) {
        router.evaluate(request("POST", "/mcp", {}, initializeBody), 1);
        EXPECT_EQ(router.sessions().size(), 64u);
    }
}

} // namespace
} // namespace morvane

/*
 * Exercises what lasts longer than one request: event streams that stay open, and sessions whose
 * client identity carries over from one connection to the next. The stream tests use the fake
 * handler and keep sockets open while the server goes on serving, stops or restarts. The session
 * tests run the real handler on a temporary directory. They take the session id from the
 * initialize reply, send it back in later requests, and then read the activity store to see which
 * client the calls were recorded under.
 */
#include "LocalhostMCPHTTPServerFixture.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// --- Event stream -------------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, EventStreamSendsItsHeadAndStaysOpenUntilStop) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    // The headers are compared in the order they are sent, which is not the sorted order of
    // ordinary responses. The comment line after the blank line is the first stream data, so
    // reading it shows that the stream has begun.
    const std::string plainHead = "HTTP/1.1 200 OK\r\n"
                                  "Content-Type: text/event-stream\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Connection: keep-alive\r\n"
                                  "\r\n"
                                  ": morvane-mcp stream ready\n\n";
    // Differs from the plain head only by the two origin headers, which come last. The origin is a
    // loopback IPv6 address with a port and is returned unchanged.
    const std::string originHead = "HTTP/1.1 200 OK\r\n"
                                   "Content-Type: text/event-stream\r\n"
                                   "Cache-Control: no-cache\r\n"
                                   "Connection: keep-alive\r\n"
                                   "Access-Control-Allow-Origin: http://[::1]:3000\r\n"
                                   "Vary: Origin\r\n"
                                   "\r\n"
                                   ": morvane-mcp stream ready\n\n";
    const Socket plain = connectTo(port);
    // The media type is in mixed case and only one entry of a list, so this covers both the
    // case-insensitive match and the splitting.
    ASSERT_TRUE(sendAll(plain, "GET /mcp HTTP/1.1\r\nAccept: Text/Event-Stream, application/json\r\n\r\n"));
    EXPECT_EQ(readAtLeast(plain, plainHead.size()), plainHead);
    const Socket withOrigin = connectTo(port);
    // Uses the root path with a query, which has to reach the same stream as /mcp.
    ASSERT_TRUE(sendAll(withOrigin, "GET /?a=1 HTTP/1.1\r\nHost: localhost\r\nOrigin: http://[::1]:3000\r\n"
                                    "Accept: text/event-stream\r\nMcp-Session-Id: s\r\n\r\n"));
    EXPECT_EQ(readAtLeast(withOrigin, originHead.size()), originHead);

    // Open streams do not hold up other requests, and the server writes nothing more to them.
    expectHealthy(port);
    // The head has been read completely, so any further byte or a close would make the socket
    // readable. Only closing makes this check fail.
    EXPECT_FALSE(closedWithin(plain, 200ms));
    // A short wait is enough, as this stream was already open during the 200 ms above.
    EXPECT_FALSE(closedWithin(withOrigin, 10ms));

    // A client that leaves does not disturb the others.
    Socket leaving = connectTo(port);
    ASSERT_TRUE(sendAll(leaving, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    EXPECT_EQ(readAtLeast(leaving, plainHead.size()), plainHead);
    // Closes the client's end while the server still holds the stream; the health request then
    // shows that the server goes on serving.
    leaving.reset();
    expectHealthy(port);

    // Stopped here so that the closing can be observed. TearDown stops the server once more and
    // expects another stopped state.
    server_->stop();
    EXPECT_TRUE(closedWithin(plain, 5s));
    EXPECT_TRUE(closedWithin(withOrigin, 5s));
}

TEST_F(LocalhostMCPHTTPServerTests, RestartClosesEventStreams) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Socket stream = connectTo(port);
    ASSERT_TRUE(sendAll(stream, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    // Receiving data proves that the stream was set up before the restart. It also takes the data
    // off the socket, since closedWithin reports a connection with unread bytes as open.
    EXPECT_FALSE(readAtLeast(stream, 20).empty());
    // Starts again without a stop in between, so the restart itself has to end the old
    // connections.
    server_->start(0);
    EXPECT_TRUE(closedWithin(stream, 5s));
}

// --- With the real handler ----------------------------------------------------------------------

class LocalhostMCPHTTPServerHandlerTests : public LocalhostMCPHTTPServerTests {
protected:
    // The order matters: the handler is built from the directory and the notification center, so
    // they are declared before it and destroyed after it.
    testing::TemporaryDirectory directory;
    RecordingNotificationCenter notifications;
    MorvaneMCPHandler handler{directory.path(), false, notifications};

    std::uint16_t startRealServer() {
        // Passes the handler object itself instead of a function, so makeServer does not fit; the
        // remaining steps match startServer.
        server_ = std::make_unique<LocalhostMCPHTTPServer>(handler);
        server_->setOnStateChange(recorder_.callback());
        server_->start(0);
        const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
        EXPECT_TRUE(running.has_value());
        return running ? static_cast<std::uint16_t>(running->port()) : 0;
    }

    // Returns a pointer into `state`, or null when no name matches. Callers keep the loaded state
    // in a variable, because the pointer would dangle after a temporary.
    const MCPClientConnectionRecord* client(const MCPActivityState& state, std::string_view name) {
        for (const MCPClientConnectionRecord& record : state.connectedClients) {
            if (record.clientName == name) {
                return &record;
            }
        }
        return nullptr;
    }
};

// Follows one session from initialize to DELETE. Each request uses a new connection, so only the
// session header links them.
TEST_F(LocalhostMCPHTTPServerHandlerTests, SessionCarriesTheHandshakeIdentityIntoTheJournal) {
    const std::uint16_t port = startRealServer();
    ASSERT_NE(port, 0);
    const Reply initialized = roundTrip(
        port,
        post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
             R"("clientInfo":{"name":"Session Client","version":"3.1"}}})",
             "User-Agent: node-fetch/1.0\r\n"));
    EXPECT_EQ(initialized.status, 200);
    ASSERT_NE(initialized.header("Mcp-Session-Id"), nullptr);
    const std::string sessionID = *initialized.header("Mcp-Session-Id");
    const auto uuid = UUID::fromString(sessionID);
    ASSERT_TRUE(uuid.has_value()) << sessionID;
    // Formatting the parsed id again must give the same text, which shows that the server issues
    // it in lowercase canonical form.
    EXPECT_EQ(uuid->lowercaseString(), sessionID);
    const JSONValue result = JSONValue::parse(initialized.body);
    EXPECT_EQ(*result.member("result")->member("protocolVersion"), JSONValue("2025-03-26"));

    const MCPActivityState afterHandshake = handler.activityStore().loadState();
    const MCPClientConnectionRecord* record = client(afterHandshake, "Session Client");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->clientVersion, "3.1");
    EXPECT_EQ(record->transport, MCPTransportKind::http);
    // The request also had a User-Agent, but the name from clientInfo takes precedence, so no
    // second client appears.
    EXPECT_EQ(client(afterHandshake, "node-fetch"), nullptr);

    const std::string session = "Mcp-Session-Id: " + sessionID + "\r\n";
    const Reply ping = roundTrip(port, post(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", session));
    EXPECT_EQ(ping.status, 200);
    // The string id comes back as a string, and the members are in sorted order.
    EXPECT_EQ(ping.body, R"({"id":"abc","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*ping.header("Mcp-Session-Id"), sessionID);

    const Reply notified =
        roundTrip(port, post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session));
    // A message without an id expects no JSON-RPC answer, so the reply is 202 with an empty body.
    EXPECT_EQ(notified.status, 202);
    EXPECT_EQ(notified.body, "");

    const Reply unknown = roundTrip(port, post(R"({"jsonrpc":"2.0","id":2,"method":"nope"})", session));
    EXPECT_EQ(unknown.status, 200);
    // JSON-RPC errors travel in the body of a 200 response: -32601 is an unknown method, and
    // -32700 below is text that cannot be parsed.
    EXPECT_EQ(*JSONValue::parse(unknown.body).member("error")->member("code"), JSONValue(-32601));

    const Reply garbage = roundTrip(port, post("{not json", session));
    EXPECT_EQ(garbage.status, 200);
    EXPECT_EQ(*JSONValue::parse(garbage.body).member("error")->member("code"), JSONValue(-32700));

    // `session` already ends its line, so the added CR LF is the blank line that closes the head.
    const Reply deleted = roundTrip(port, "DELETE /mcp HTTP/1.1\r\n" + session + "\r\n");
    EXPECT_EQ(deleted.status, 204);
}

TEST_F(LocalhostMCPHTTPServerHandlerTests, ToolCallsOfASessionAreJournaledUnderItsClient) {
    const std::uint16_t port = startRealServer();
    ASSERT_NE(port, 0);
    const Reply initialized = roundTrip(
        port,
        post(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Tool Client"}}})"));
    ASSERT_NE(initialized.header("Mcp-Session-Id"), nullptr);
    const std::string session = "Mcp-Session-Id: " + *initialized.header("Mcp-Session-Id") + "\r\n";
    const Reply listed = roundTrip(
        port,
        post(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_scripts","arguments":{}}})",
            session));
    EXPECT_EQ(listed.status, 200);
    // An id the server never issued is adopted with the User-Agent's product as client name.
    const Reply adopted = roundTrip(
        port,
        post(
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_scripts","arguments":{}}})",
            "Mcp-Session-Id: abc\r\nUser-Agent: my-agent/2.0 (mac)\r\n"));
    EXPECT_EQ(adopted.status, 200);
    // The adopted id is returned as sent, although it is not a UUID like the ids the server
    // issues.
    EXPECT_EQ(*adopted.header("Mcp-Session-Id"), "abc");

    const MCPActivityState state = handler.activityStore().loadState();
    const MCPClientConnectionRecord* tool = client(state, "Tool Client");
    ASSERT_NE(tool, nullptr);
    // Two tool calls were made in all, one under each identity, so a count of 2 here would mean
    // that the sessions were mixed up. The initialize request does not count as a tool call.
    EXPECT_EQ(tool->toolCallCount, 1);
    EXPECT_EQ(tool->transport, MCPTransportKind::http);
    // From "my-agent/2.0 (mac)" only the part before the slash becomes the name.
    const MCPClientConnectionRecord* agent = client(state, "my-agent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->toolCallCount, 1);
    EXPECT_EQ(agent->transport, MCPTransportKind::http);
}

} // namespace
} // namespace morvane

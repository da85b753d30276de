/*
 * Drives a loopback HTTP server over real TCP sockets and checks what a client sees: reported
 * states, response bytes, refusals, size and time limits, and survival when peers vanish. A
 * typical test starts the server on port 0, learns the port that was really bound, sends
 * hand-written request bytes and parses what comes back before the connection closes. The checks
 * share two fixture members: recorder_ holds the states the server reported, in order, and fake_
 * holds the calls that reached the MCP handler, so an empty call list shows that requests were
 * turned away earlier. Tests that call start or stop themselves wait on recorder_ before they
 * connect or compare states.
 */
#include "LocalhostMCPHTTPServerFixture.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// --- Lifecycle ----------------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, StartReportsStartingThenRunningWithTheBoundPort) {
    const std::uint16_t port = startFakeServer();
    // A running server has a real port, so 0 here stands for a failed start; the ASSERT ends the
    // test before connection errors hide that cause.
    ASSERT_NE(port, 0);
    // The starting state carries the port asked for and the running state the port bound. Asking
    // for 0 lets the system choose, so the record reads, for example, starting(0) and then
    // running(49200).
    EXPECT_EQ(recorder_.states(),
              (std::vector<LocalhostMCPServerState>{LocalhostMCPServerState::starting(0),
                                                    LocalhostMCPServerState::running(port)}));
    EXPECT_EQ(server_->state(), LocalhostMCPServerState::running(port));
    EXPECT_TRUE(server_->state().isRunning());
    EXPECT_EQ(server_->endpointURLString(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");

    const Reply health = roundTrip(port, healthRequest);
    EXPECT_EQ(health.status, 200);
    // Parsing the body keeps this check independent of how the JSON text escapes the slashes in
    // the URL.
    EXPECT_EQ(*JSONValue::parse(health.body).member("endpoint"),
              JSONValue("http://127.0.0.1:" + std::to_string(port) + "/mcp"));
}

// A new server is already in the stopped state without having reported it. The stop call must
// still produce a report, so that a caller waiting for stopped is not left hanging, and the record
// must hold that single entry.
TEST_F(LocalhostMCPHTTPServerTests, StopReportsStoppedEvenWhenNothingRuns) {
    LocalhostMCPHTTPServer& server = makeServer(fake_.function());
    EXPECT_EQ(server.state(), LocalhostMCPServerState::stopped());
    EXPECT_EQ(server.endpointURLString(), std::nullopt);
    server.stop();
    ASSERT_TRUE(recorder_.waitFor(LocalhostMCPServerState::Kind::stopped).has_value());
    EXPECT_EQ(recorder_.states(), std::vector<LocalhostMCPServerState>{LocalhostMCPServerState::stopped()});
}

TEST_F(LocalhostMCPHTTPServerTests, StopClosesTheListener) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    server_->stop();
    // Connecting only after stopped was reported also checks that the listener is already gone by
    // the time observers hear about it.
    ASSERT_TRUE(recorder_.waitFor(LocalhostMCPServerState::Kind::stopped).has_value());
    EXPECT_EQ(server_->state(), LocalhostMCPServerState::stopped());
    EXPECT_EQ(server_->endpointURLString(), std::nullopt);
    int error = 0;
    EXPECT_FALSE(connectTo(port, "127.0.0.1", &error));
    // A refused connection shows that nothing listens on the port any more; a server that accepted
    // and then hung up would let the connect succeed.
    EXPECT_EQ(error, ECONNREFUSED);
}

// Calling start on a running server replaces the run without a stopped state in between. Session
// identities belong to one run: the same session ID is sent before and after the restart, and only
// the first time does it bring back the client name.
TEST_F(LocalhostMCPHTTPServerTests, RestartReportsNoStoppedAndForgetsSessions) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Reply initialized = roundTrip(port, post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
    ASSERT_NE(initialized.header("Mcp-Session-Id"), nullptr);
    const std::string sessionID = *initialized.header("Mcp-Session-Id");

    // Within one run the session keeps the handshake's identity.
    roundTrip(port,
              post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})", "Mcp-Session-Id: " + sessionID + "\r\n"));
    // Call 0 is the initialize and call 1 this ping, so index 1 below is the request that carried
    // only the session ID.
    ASSERT_EQ(fake_.calls().size(), 2u);
    EXPECT_EQ(fake_.calls()[1].context.clientName, "Initialized Client");

    server_->start(port);
    // The record already holds the running state of the first start, so the wait has to be for the
    // second one.
    const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running, 2);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(recorder_.states(),
              (std::vector<LocalhostMCPServerState>{
                  LocalhostMCPServerState::starting(0), LocalhostMCPServerState::running(port),
                  LocalhostMCPServerState::starting(port), LocalhostMCPServerState::running(port)}));

    roundTrip(port,
              post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", "Mcp-Session-Id: " + sessionID + "\r\n"));
    ASSERT_EQ(fake_.calls().size(), 3u);
    // The old ID is still accepted as a header, but it no longer maps to a known client, so the
    // handler sees the fallback name instead of a refusal.
    EXPECT_EQ(fake_.calls()[2].context.clientName, "HTTP MCP Client");
}

// The port is limited to 65535 rather than cut down to its low 16 bits, which would turn 70000
// into 4464. The starting state and the failure message keep the number as given; the running
// state and the endpoint show the clamped one.
TEST_F(LocalhostMCPHTTPServerTests, PortBeyondSixteenBitsIsClamped) {
    makeServer(fake_.function()).start(70000);
    // Port 65535 is fixed and may be in use, so either outcome ends the wait: running is tried
    // first, and failed is looked for only if running did not come.
    const auto settled = [&] {
        const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
        return running ? running : recorder_.waitFor(LocalhostMCPServerState::Kind::failed);
    }();
    ASSERT_TRUE(settled.has_value());
    if (settled->kind() == LocalhostMCPServerState::Kind::failed) {
        // Port 65535 is taken on this machine; the message still names the port asked for.
        EXPECT_TRUE(settled->message().starts_with("Could not listen on 127.0.0.1:70000: "))
            << settled->message();
        GTEST_SKIP() << "port 65535 is in use";
    }
    EXPECT_EQ(recorder_.states(),
              (std::vector<LocalhostMCPServerState>{LocalhostMCPServerState::starting(70000),
                                                    LocalhostMCPServerState::running(65535)}));
    ASSERT_TRUE(server_->endpointURLString().has_value());
    EXPECT_TRUE(server_->endpointURLString()->ends_with(":65535/mcp"));
    // Until ready the health route reported the port asked for; now the one bound.
    EXPECT_NE(roundTrip(65535, healthRequest).body.find(R"(127.0.0.1:65535\/mcp)"), std::string::npos);
}

TEST_F(LocalhostMCPHTTPServerTests, PortInUseFailsWithTheReasonAndCanBeStartedAgain) {
    // A listener of our own holds a port on the loopback address.
    Socket holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zero initialization leaves sin_port at 0, so bind picks a free port and getsockname has to
    // read it back before the server can be pointed at it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.fd(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    const int takenPort = ntohs(address.sin_port);

    makeServer(fake_.function()).start(takenPort);
    const auto failed = recorder_.waitFor(LocalhostMCPServerState::Kind::failed);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->message(), "Could not listen on 127.0.0.1:" + std::to_string(takenPort) + ": " +
                                     std::strerror(EADDRINUSE));
    // The failure is the only entry: a starting state is reported once the listener has been
    // obtained, not when start is called.
    EXPECT_EQ(recorder_.states().size(), 1u) << "no starting before a refused listener";
    EXPECT_EQ(server_->endpointURLString(), std::nullopt);

    // The holder keeps its port until the test ends, so the second attempt asks for any free port.
    // It runs on the same server object, which shows that a failed start leaves nothing behind
    // that blocks the next one.
    server_->start(0);
    const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
    ASSERT_TRUE(running.has_value());
    expectHealthy(static_cast<std::uint16_t>(running->port()));
}

TEST_F(LocalhostMCPHTTPServerTests, ListensOnTheLoopbackAddressOnly) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    // 127.0.0.2 reaches this host too, but not a socket bound to 127.0.0.1.
    int error = 0;
    EXPECT_FALSE(connectTo(port, "127.0.0.2", &error));
    EXPECT_EQ(error, ECONNREFUSED);
    // Without this check the refusal above would also pass if the server were not listening at
    // all.
    EXPECT_TRUE(connectTo(port, "127.0.0.1"));
}

// Covers two kinds of open connection: one whose request is unfinished, with 1 of 100 declared
// body bytes sent, and one whose event stream has no natural end. Neither would close by itself
// within the test's wait, so the destructor has to do it.
TEST_F(LocalhostMCPHTTPServerTests, ServerDestroyedWithOpenConnectionsClosesThem) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting, "POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    const Socket stream = connectTo(port);
    ASSERT_TRUE(sendAll(stream, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    // Reading the first stream byte makes sure the server has taken up the stream before it is
    // destroyed; otherwise the connection might still be waiting to be accepted.
    EXPECT_FALSE(readAtLeast(stream, 1).empty());
    server_.reset(); // no stop: the destructor alone
    EXPECT_TRUE(closedWithin(waiting, 5s));
    EXPECT_TRUE(closedWithin(stream, 5s));
}

// --- Writing responses --------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, ResponsesCarrySortedHeadersTheirLengthAndCloseTheConnection) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const Reply reply =
        roundTrip(port, post(body, "Origin: http://localhost:5173\r\nMcp-Session-Id: s-1\r\n"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.statusText, "OK");
    EXPECT_EQ(reply.headerNames(),
              (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Expose-Headers",
                                        "Cache-Control", "Connection", "Content-Length", "Content-Type",
                                        "Mcp-Session-Id", "Vary"}));
    EXPECT_EQ(*reply.header("Connection"), "close");
    EXPECT_EQ(*reply.header("Content-Length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*reply.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    // This ID was never handed out by an initialize in this test, and it is echoed all the same.
    EXPECT_EQ(*reply.header("Mcp-Session-Id"), "s-1");
    ASSERT_EQ(fake_.calls().size(), 1u);
    EXPECT_EQ(fake_.calls()[0].body, body);

    // A message without an id is a notification, which has no JSON-RPC reply. The client still
    // gets a length of 0, so it knows that the body is empty, and no content type, as there is no
    // content.
    const Reply accepted = roundTrip(port, post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(accepted.status, 202);
    EXPECT_EQ(accepted.statusText, "Accepted");
    EXPECT_EQ(accepted.body, "");
    EXPECT_EQ(*accepted.header("Content-Length"), "0");
    EXPECT_EQ(accepted.header("Content-Type"), nullptr);
}

TEST_F(LocalhostMCPHTTPServerTests, LargeAnswerSurvivesRequestBytesTheServerNeverReads) {
    // Closing a socket with unread bytes resets the connection and drops whatever of the answer is
    // still queued for sending; the answer must arrive whole all the same.
    const std::string answer(6'000'000, 'a');
    // The handler keeps only a reference to answer and copies it for each call, so answer has to
    // outlive the requests made here.
    const std::uint16_t port = startServer([&answer](std::string_view, MCPClientContext&) { return answer; });
    ASSERT_NE(port, 0);
    // A small receive window keeps most of the answer queued on the server's side.
    const Socket socket = connectTo(port, "127.0.0.1", nullptr, 4096);
    ASSERT_TRUE(socket);
    // The z bytes come after the end of the request, so the server can answer while they are still
    // arriving or lying unread in its socket.
    ASSERT_TRUE(
        sendAll(socket, post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + std::string(300'000, 'z')));
    std::this_thread::sleep_for(300ms); // a slow reader: the answer backs up in the server's socket
    const auto raw = readUntilClosed(socket);
    ASSERT_TRUE(raw.has_value());
    const Reply reply = parseReply(*raw);
    EXPECT_EQ(reply.status, 200);
    // The body is one repeated letter, so a cut answer shows up in the size alone, and a failure
    // does not print millions of characters.
    EXPECT_EQ(reply.body.size(), answer.size());
}

TEST_F(LocalhostMCPHTTPServerTests, RequestsThatCannotBeServedGetBadRequest) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    struct Case {
        const char* name;
        std::string request;
        std::string body;
    };
    // In the third case the byte C3 opens a two-byte UTF-8 sequence, but 28 is not a valid
    // continuation byte. The request line itself is fine there, which is why the message speaks of
    // headers.
    const std::vector<Case> cases = {
        {"request line of one word", "GET\r\nHost: localhost\r\n\r\n",
         R"({"error":"Invalid HTTP request line"})"},
        {"empty head", "\r\n\r\n", R"({"error":"Invalid HTTP request line"})"},
        {"head that is not UTF-8", "GET /mcp HTTP/1.1\r\nUser-Agent: \xc3\x28\r\n\r\n",
         R"({"error":"Malformed HTTP headers"})"},
        // The Host check comes later: a head that does not parse never reaches it.
        {"bad head with a foreign host", "POST\r\nHost: evil.example\r\n\r\n",
         R"({"error":"Invalid HTTP request line"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = roundTrip(port, c.request);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.statusText, "Bad Request");
        // The whole header list is compared, so an error reply must not pick up the cross-origin
        // or session headers of a normal answer.
        EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Connection", "close"},
                                     {"Content-Length", std::to_string(c.body.size())},
                                     {"Content-Type", "application/json"}}));
        EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_TRUE(fake_.calls().empty());
    expectHealthy(port);
}

// Both checks come before the method and path are looked at: an unknown method on an unknown path
// gets 403 because of its Host, not 404 or 405. Preflights are held to the same Origin rule as
// posts.
TEST_F(LocalhostMCPHTTPServerTests, ForeignHostOrOriginIsRefusedBeforeRoutingOrHandling) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    struct Case {
        const char* name;
        std::string request;
        std::string message;
    };
    const std::string hostMessage = "Forbidden Host header; Morvane MCP only accepts loopback requests.";
    const std::string originMessage = "Forbidden Origin header; only local clients are permitted.";
    const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
    const std::vector<Case> cases = {
        {"rebinding host on an MCP post",
         "POST /mcp HTTP/1.1\r\nHost: attacker.example:48621\r\nContent-Length: " +
             std::to_string(initialize.size()) + "\r\n\r\n" + initialize,
         hostMessage},
        {"host on an unknown method and path", "BREW /pot HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n", hostMessage},
        {"web page origin on an MCP post",
         "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: https://evil.example\r\nContent-Length: " +
             std::to_string(initialize.size()) + "\r\n\r\n" + initialize,
         originMessage},
        {"origin on a preflight", "OPTIONS /mcp HTTP/1.1\r\nOrigin: http://localhost.example\r\n\r\n",
         originMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = roundTrip(port, c.request);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.statusText, "Forbidden");
        // No Access-Control-Allow-Origin header is sent, so a browser does not let the refused
        // page read the reply.
        EXPECT_EQ(reply.headerNames(),
                  (std::vector<std::string>{"Connection", "Content-Length", "Content-Type"}));
        EXPECT_EQ(reply.body, "{\"error\":\"" + c.message + "\"}");
    }
    EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(LocalhostMCPHTTPServerTests, MethodsAndPathsGetTheirStatus) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    struct Case {
        const char* request;
        int status;
        const char* statusText;
    };
    // The rows also pin the less obvious rules: an Origin of null passes, the port in Host need
    // not be the server's, a query string does not affect routing, and deleting an unknown session
    // succeeds. GET on /mcp gets 405 only because it lacks the Accept header for an event stream.
    const std::vector<Case> cases = {
        {"OPTIONS /anything HTTP/1.1\r\nOrigin: null\r\n\r\n", 204, "No Content"},
        {"GET /health?probe=1 HTTP/1.1\r\nHost: [::1]:9\r\n\r\n", 200, "OK"},
        {"POST /health HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404, "Not Found"},
        {"GET /mcp HTTP/1.1\r\n\r\n", 405, "Method Not Allowed"},
        {"PUT /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "Method Not Allowed"},
        {"DELETE /mcp HTTP/1.1\r\nMcp-Session-Id: nope\r\n\r\n", 204, "No Content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Reply reply = roundTrip(port, c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.statusText, c.statusText);
        EXPECT_EQ(*reply.header("Content-Length"), std::to_string(reply.body.size()));
    }
    EXPECT_TRUE(fake_.calls().empty());
}

// --- Reading requests ---------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, RequestArrivingInSmallPiecesIsServedOnceComplete) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const std::string body = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    // Hex sizes for the remainder, written out so that the split is explicit.
    const std::string rest = body.substr(17);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", rest.size());
    const std::string whole = "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                              body.substr(0, 16) + "\r\n1;ext=1\r\n" + body.substr(16, 1) + "\r\n" + size +
                              "\r\n" + rest + "\r\n0\r\n\r\n";
    const Socket socket = connectTo(port);
    ASSERT_TRUE(socket);
    const int noDelay = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // Steps of 3 bytes split chunk sizes, line ends and chunk data at many places, so the reader
    // has to resume from nearly any position.
    for (std::size_t index = 0; index < whole.size(); index += 3) {
        ASSERT_TRUE(sendAll(socket, std::string_view(whole).substr(index, 3)));
        std::this_thread::sleep_for(1ms);
        // The last piece is left out of the check because it completes the request, and an answer
        // is then allowed at once.
        if (index + 3 < whole.size()) {
            pollfd descriptor{socket.fd(), POLLIN, 0};
            ASSERT_EQ(::poll(&descriptor, 1, 0), 0) << "answered after " << index + 3 << " bytes";
        }
    }
    const auto raw = readUntilClosed(socket);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(parseReply(*raw).status, 200);
    ASSERT_EQ(fake_.calls().size(), 1u);
    EXPECT_EQ(fake_.calls()[0].body, body);
}

TEST_F(LocalhostMCPHTTPServerTests, LargeBodyReachesTheHandlerWhole) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    // The cycling alphabet makes swapped or repeated blocks visible, which one repeated letter
    // would hide.
    for (std::size_t index = 0; body.size() < 3'000'000; ++index) {
        body.push_back(static_cast<char>('a' + index % 26));
    }
    body += "\"}}";
    const Reply reply = roundTrip(port, post(body));
    EXPECT_EQ(reply.status, 200);
    ASSERT_EQ(fake_.calls().size(), 1u);
    EXPECT_EQ(fake_.calls()[0].body, body);
}

TEST_F(LocalhostMCPHTTPServerTests, RequestOverTheSizeLimitGetsPayloadTooLarge) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    constexpr std::size_t limit = LocalhostMCPHTTPServer::maxRequestBytes;
    // Pins the value at compile time, so a changed limit has to be confirmed here as well.
    static_assert(limit == 8454144);
    // Pads with x to an exact total. The limit counts head and body together, so the cases are
    // built from the size of the whole request.
    const auto withTotalSize = [](std::string head, std::size_t total) {
        head.resize(total, 'x');
        return head;
    };
    // The declared length is written with 8 digits, so that the head's size does not depend on it.
    constexpr std::size_t sizedHeadSize =
        std::string_view("POST /mcp HTTP/1.1\r\nContent-Length: 00000000\r\n\r\n").size();
    const auto sized = [&](std::size_t total, std::size_t declared) {
        char length[16];
        std::snprintf(length, sizeof length, "%08zu", declared);
        return withTotalSize("POST /mcp HTTP/1.1\r\nContent-Length: " + std::string(length) + "\r\n\r\n",
                             total);
    };
    struct Case {
        const char* name;
        std::string request;
    };
    // The last two cases have no usable length: a chunk announced as 7fffffff bytes is far from
    // complete, and the last head has no blank line. Only counting the received bytes can stop
    // them.
    const std::vector<Case> cases = {
        {"one byte over, length declared exactly", sized(limit + 1, limit + 1 - sizedHeadSize)},
        {"one byte over, longer length declared", sized(limit + 1, 20'000'000)},
        {"far over", sized(limit + 3'000'000, limit + 3'000'000 - sizedHeadSize)},
        {"chunked body that never completes",
         withTotalSize("POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\n", limit + 1)},
        {"head that never ends", withTotalSize("GET / HTTP/1.1\r\nX-Long: ", limit + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket socket = connectTo(port);
        ASSERT_TRUE(socket);
        // The answer may come before all is sent; a failed send is fine as long as the answer arrives.
        sendAll(socket, c.request);
        ::shutdown(socket.fd(), SHUT_WR);
        const auto raw = readUntilClosed(socket);
        ASSERT_TRUE(raw.has_value());
        const Reply reply = parseReply(*raw);
        EXPECT_EQ(reply.status, 413);
        EXPECT_EQ(reply.statusText, "Payload Too Large");
        EXPECT_EQ(reply.headerNames(),
                  (std::vector<std::string>{"Connection", "Content-Length", "Content-Type"}));
        EXPECT_EQ(reply.body, R"({"error":"Payload too large"})");
    }
    EXPECT_TRUE(fake_.calls().empty());

    // At the limit itself the request is served.
    const std::string atLimit = sized(limit, limit - sizedHeadSize);
    ASSERT_EQ(atLimit.size(), limit);
    const Reply served = roundTrip(port, atLimit);
    EXPECT_EQ(served.status, 202); // the fake has no reply for a body without an id
    ASSERT_EQ(fake_.calls().size(), 1u);
    EXPECT_EQ(fake_.calls()[0].body.size(), limit - sizedHeadSize);
}

// When the peer finishes early there is no complete request to answer, so the connection ends
// without a status. Unreadable and negative chunk sizes behave the same way: they count as a body
// that never completes, not as a bad request.
TEST_F(LocalhostMCPHTTPServerTests, IncompleteRequestIsClosedWithoutAnswerWhenThePeerFinishes) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    struct Case {
        const char* name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"head without its blank line", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n"},
        {"body shorter than declared", "POST /mcp HTTP/1.1\r\nContent-Length: 20\r\n\r\n{\"jsonrpc\""},
        {"chunked body that never completes",
         "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
        {"chunk size that does not read",
         "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
        {"negative chunk size",
         "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nhello\r\n0\r\n\r\n"},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket socket = connectTo(port);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(sendAll(socket, c.request));
        // Still waiting for the rest while the client may send more.
        EXPECT_FALSE(closedWithin(socket, 100ms));
        ::shutdown(socket.fd(), SHUT_WR);
        // Equality with an empty string requires a read that ended properly and brought no bytes;
        // an empty optional would not match.
        EXPECT_EQ(readUntilClosed(socket), std::string());
    }
    EXPECT_TRUE(fake_.calls().empty());
    expectHealthy(port);
}

// The time limit applies to receiving a whole request, not to the life of the connection. Idle and
// partial connections must go, while an open stream and a slow but complete request must not be
// affected.
TEST_F(LocalhostMCPHTTPServerTests, ConnectionWithoutACompleteRequestInTimeIsClosedWithoutAnswer) {
    constexpr auto timeout = 400ms;
    makeServer(fake_.function(), timeout).start(0);
    const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
    ASSERT_TRUE(running.has_value());
    const auto port = static_cast<std::uint16_t>(running->port());
    struct Case {
        const char* name;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"nothing at all", ""},
        {"part of a head", "POST /mcp HTTP/1.1\r\nContent-"},
        {"body shorter than declared", "POST /mcp HTTP/1.1\r\nContent-Length: 20\r\n\r\n{\"jsonrpc\""},
        {"chunked body that never ends",
         "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
    };
    std::vector<Socket> sockets;
    // The connections are opened together so that their timeouts run side by side rather than
    // adding up.
    for (const Case& c : cases) {
        sockets.push_back(connectTo(port));
        ASSERT_TRUE(sockets.back()) << c.name;
        ASSERT_TRUE(sendAll(sockets.back(), c.request)) << c.name;
    }
    // An event stream's request is complete: it outlives the timeout.
    const Socket stream = connectTo(port);
    ASSERT_TRUE(sendAll(stream, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    EXPECT_FALSE(readAtLeast(stream, 20).empty());
    // A request that arrives in pieces but whole before the timeout is answered.
    const Socket slow = connectTo(port);
    const std::string request = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    ASSERT_TRUE(sendAll(slow, request.substr(0, 10)));

    // The first socket is the oldest and so the closest to its timeout; if it is still open, the
    // younger ones should be too. The wait also delays the rest of the slow request by about 100
    // of its 400 ms.
    EXPECT_FALSE(closedWithin(sockets.front(), 100ms)) << "closed before the timeout";
    ASSERT_TRUE(sendAll(slow, request.substr(10)));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(readUntilClosed(sockets[index], 5s), std::string());
    }
    const auto answer = readUntilClosed(slow);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(parseReply(*answer).status, 200);
    EXPECT_FALSE(closedWithin(stream, 200ms));
    // Only the slow ping counts: the stream request is not passed to the handler, and the partial
    // ones never became requests.
    EXPECT_EQ(fake_.calls().size(), 1u);
    expectHealthy(port);
}

// The final bytes and the end of input can reach the server in one read. It has to try the bytes
// before acting on the end, or this would be treated like an unfinished request.
TEST_F(LocalhostMCPHTTPServerTests, RequestCompletedByTheLastPieceBeforeTheEndIsAnswered) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Socket socket = connectTo(port);
    ASSERT_TRUE(sendAll(socket, post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")));
    ::shutdown(socket.fd(), SHUT_WR); // the client is done sending but still reads
    const auto raw = readUntilClosed(socket);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(parseReply(*raw).status, 200);
}

// Builds 50 connections of each of four kinds, keeps them open together and then drops them in one
// go. A health check before and one after show that neither the load nor the sudden loss stops the
// server.
TEST_F(LocalhostMCPHTTPServerTests, ManyConnectionsDroppedAtOnceLeaveTheServerServing) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    std::vector<Socket> sockets;
    for (int index = 0; index < 200; ++index) {
        Socket socket = connectTo(port);
        ASSERT_TRUE(socket) << index;
        switch (index % 4) {
        case 0: // silent
            break;
        case 1: // part of a head
            sendAll(socket, "POST /mcp HTTP/1.1\r\nContent-");
            break;
        case 2: // a whole request whose answer nobody reads
            sendAll(socket, post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
            break;
        case 3: { // reset instead of an orderly close
            sendAll(socket, "GET /health HTTP/1.1\r\n");
            // Lingering switched on with a time of 0 makes the later close send a reset, so the
            // server meets a connection error instead of a normal end of input.
            const linger reset{1, 0};
            ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        }
        // The vector takes over the socket and keeps it open past this iteration; otherwise the
        // connections would be dropped one by one.
        sockets.push_back(std::move(socket));
    }
    // Open and idle connections do not hold up a request on another one.
    expectHealthy(port);
    // Destroys the sockets together, which closes them and triggers the resets prepared above.
    sockets.clear();
    expectHealthy(port);
    EXPECT_TRUE(server_->state().isRunning());
}

} // namespace
} // namespace morvane

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/RecordingNotificationCenter.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Transport/LocalhostMCPHTTPServer.h"
#include "Support/TemporaryDirectory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace morvane {

void PrintTo(const LocalhostMCPServerState& state, std::ostream* out) {
    switch (state.kind()) {
    case LocalhostMCPServerState::Kind::starting:
        *out << "starting(" << state.port() << ")";
        break;
    case LocalhostMCPServerState::Kind::running:
        *out << "running(" << state.port() << ")";
        break;
    case LocalhostMCPServerState::Kind::failed:
        *out << "failed(" << state.message() << ")";
        break;
    case LocalhostMCPServerState::Kind::stopped:
        *out << "stopped";
        break;
    }
}

namespace {

using namespace std::chrono_literals;

constexpr auto replyTimeout = 10s;

// --- A raw client -------------------------------------------------------------------------------

class Socket {
public:
    explicit Socket(int fd = -1) noexcept : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Socket() { reset(); }

    int fd() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

// A connected socket, or an empty one with `error` set to errno of the failed connect.
Socket connectTo(std::uint16_t port, const char* address = "127.0.0.1", int* error = nullptr,
                 int receiveBufferSize = 0) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBufferSize > 0) {
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &peer.sin_addr);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return Socket();
    }
    return socket;
}

bool sendAll(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything the server sends until it closes; absent when it does not close in time.
std::optional<std::string> readUntilClosed(const Socket& socket,
                                           std::chrono::milliseconds timeout = replyTimeout) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return std::nullopt;
        }
        pollfd descriptor{socket.fd(), POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (count == 0) {
            return received;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ADD_FAILURE() << "recv failed: " << std::strerror(errno) << " after " << received.size()
                          << " bytes";
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

// Reads until `count` bytes arrived or the deadline passes.
std::string readAtLeast(const Socket& socket, std::size_t count,
                        std::chrono::milliseconds timeout = replyTimeout) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{socket.fd(), POLLIN, 0};
        if (::poll(&descriptor, 1, 50) <= 0) {
            continue;
        }
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

// Whether the peer has closed (or reset) the connection within `timeout`.
bool closedWithin(const Socket& socket, std::chrono::milliseconds timeout) {
    pollfd descriptor{socket.fd(), POLLIN, 0};
    if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char byte;
    return ::recv(socket.fd(), &byte, 1, MSG_PEEK) <= 0;
}

struct Reply {
    int status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers; // as written, in order
    std::string body;

    const std::string* header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    }
    std::vector<std::string> headerNames() const {
        std::vector<std::string> names;
        for (const auto& header : headers) {
            names.push_back(header.first);
        }
        return names;
    }
};

Reply parseReply(const std::string& raw) {
    Reply reply;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        ADD_FAILURE() << "no complete head in: " << raw;
        return reply;
    }
    std::string_view head(raw.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    EXPECT_TRUE(statusLine.starts_with("HTTP/1.1 ")) << statusLine;
    reply.status = std::stoi(std::string(statusLine.substr(9, 3)));
    reply.statusText = std::string(statusLine.substr(std::min<std::size_t>(13, statusLine.size())));
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
        const std::size_t separator = line.find(": ");
        EXPECT_NE(separator, std::string_view::npos) << line;
        reply.headers.emplace_back(line.substr(0, separator), line.substr(separator + 2));
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

// Sends a whole request and reads the whole answer.
Reply roundTrip(std::uint16_t port, std::string_view request) {
    const Socket socket = connectTo(port);
    EXPECT_TRUE(socket) << "connect failed";
    EXPECT_TRUE(sendAll(socket, request));
    const std::optional<std::string> raw = readUntilClosed(socket);
    if (!raw) {
        ADD_FAILURE() << "the server did not answer and close";
        return {};
    }
    return parseReply(*raw);
}

std::string post(std::string_view body, std::string_view extraHeaders = "") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

const std::string healthRequest = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";

void expectHealthy(std::uint16_t port) {
    const Reply reply = roundTrip(port, healthRequest);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(JSONValue::parse(reply.body).member("status")->stringValue() != nullptr, true);
}

// --- Fixture ------------------------------------------------------------------------------------

// Collects the reported states; safe to read from the test thread.
class StateRecorder {
public:
    LocalhostMCPHTTPServer::StateChangeCallback callback() {
        return [this](const LocalhostMCPServerState& state) {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
            changed_.notify_all();
        };
    }

    // Waits until a state of `kind` has been reported after the first `skip` states.
    std::optional<LocalhostMCPServerState> waitFor(LocalhostMCPServerState::Kind kind, std::size_t skip = 0) {
        std::unique_lock lock(mutex_);
        std::optional<LocalhostMCPServerState> found;
        changed_.wait_for(lock, replyTimeout, [&] {
            for (std::size_t index = skip; index < states_.size(); ++index) {
                if (states_[index].kind() == kind) {
                    found = states_[index];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<LocalhostMCPServerState> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalhostMCPServerState> states_;
};

// A message handler that records what it saw; called on the server's queue.
class FakeHandler {
public:
    struct Call {
        std::string body;
        MCPClientContext context;
    };

    LocalhostMCPHTTPServer::MessageHandler function() {
        return [this](std::string_view body, MCPClientContext& context) -> std::optional<std::string> {
            std::lock_guard lock(mutex_);
            calls_.push_back({std::string(body), context});
            if (body.find("\"initialize\"") != std::string_view::npos) {
                context.clientName = "Initialized Client";
            }
            if (body.find("\"id\"") == std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})");
        };
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class LocalhostMCPHTTPServerTests : public ::testing::Test {
protected:
    void TearDown() override {
        if (server_) {
            const std::size_t reported = recorder_.states().size();
            server_->stop();
            EXPECT_TRUE(recorder_.waitFor(LocalhostMCPServerState::Kind::stopped, reported).has_value());
            server_.reset();
        }
    }

    LocalhostMCPHTTPServer&
    makeServer(LocalhostMCPHTTPServer::MessageHandler handler,
               std::chrono::milliseconds requestTimeout = LocalhostMCPHTTPServer::defaultRequestTimeout) {
        server_ = std::make_unique<LocalhostMCPHTTPServer>(std::move(handler), requestTimeout);
        server_->setOnStateChange(recorder_.callback());
        return *server_;
    }

    // Starts on a free port and waits until it runs; the port, or 0 when it did not start.
    std::uint16_t startServer(LocalhostMCPHTTPServer::MessageHandler handler) {
        makeServer(std::move(handler)).start(0);
        const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
        EXPECT_TRUE(running.has_value()) << ::testing::PrintToString(recorder_.states());
        return running ? static_cast<std::uint16_t>(running->port()) : 0;
    }

    std::uint16_t startFakeServer() { return startServer(fake_.function()); }

    FakeHandler fake_;
    StateRecorder recorder_;
    std::unique_ptr<LocalhostMCPHTTPServer> server_;
};

// --- Lifecycle ----------------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, StartReportsStartingThenRunningWithTheBoundPort) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    EXPECT_EQ(recorder_.states(),
              (std::vector<LocalhostMCPServerState>{LocalhostMCPServerState::starting(0),
                                                    LocalhostMCPServerState::running(port)}));
    EXPECT_EQ(server_->state(), LocalhostMCPServerState::running(port));
    EXPECT_TRUE(server_->state().isRunning());
    EXPECT_EQ(server_->endpointURLString(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");

    const Reply health = roundTrip(port, healthRequest);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(*JSONValue::parse(health.body).member("endpoint"),
              JSONValue("http://127.0.0.1:" + std::to_string(port) + "/mcp"));
}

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
    ASSERT_TRUE(recorder_.waitFor(LocalhostMCPServerState::Kind::stopped).has_value());
    EXPECT_EQ(server_->state(), LocalhostMCPServerState::stopped());
    EXPECT_EQ(server_->endpointURLString(), std::nullopt);
    int error = 0;
    EXPECT_FALSE(connectTo(port, "127.0.0.1", &error));
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST_F(LocalhostMCPHTTPServerTests, RestartReportsNoStoppedAndForgetsSessions) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Reply initialized = roundTrip(port, post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
    ASSERT_NE(initialized.header("Mcp-Session-Id"), nullptr);
    const std::string sessionID = *initialized.header("Mcp-Session-Id");

    // Within one run the session keeps the handshake's identity.
    roundTrip(port,
              post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})", "Mcp-Session-Id: " + sessionID + "\r\n"));
    ASSERT_EQ(fake_.calls().size(), 2u);
    EXPECT_EQ(fake_.calls()[1].context.clientName, "Initialized Client");

    server_->start(port);
    const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running, 2);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(recorder_.states(),
              (std::vector<LocalhostMCPServerState>{
                  LocalhostMCPServerState::starting(0), LocalhostMCPServerState::running(port),
                  LocalhostMCPServerState::starting(port), LocalhostMCPServerState::running(port)}));

    roundTrip(port,
              post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", "Mcp-Session-Id: " + sessionID + "\r\n"));
    ASSERT_EQ(fake_.calls().size(), 3u);
    EXPECT_EQ(fake_.calls()[2].context.clientName, "HTTP MCP Client");
}

TEST_F(LocalhostMCPHTTPServerTests, PortBeyondSixteenBitsIsClamped) {
    makeServer(fake_.function()).start(70000);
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
    EXPECT_EQ(recorder_.states().size(), 1u) << "no starting before a refused listener";
    EXPECT_EQ(server_->endpointURLString(), std::nullopt);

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
    EXPECT_TRUE(connectTo(port, "127.0.0.1"));
}

TEST_F(LocalhostMCPHTTPServerTests, ServerDestroyedWithOpenConnectionsClosesThem) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Socket waiting = connectTo(port);
    ASSERT_TRUE(sendAll(waiting, "POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    const Socket stream = connectTo(port);
    ASSERT_TRUE(sendAll(stream, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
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
    EXPECT_EQ(*reply.header("Mcp-Session-Id"), "s-1");
    ASSERT_EQ(fake_.calls().size(), 1u);
    EXPECT_EQ(fake_.calls()[0].body, body);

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
    const std::uint16_t port = startServer([&answer](std::string_view, MCPClientContext&) { return answer; });
    ASSERT_NE(port, 0);
    // A small receive window keeps most of the answer queued on the server's side.
    const Socket socket = connectTo(port, "127.0.0.1", nullptr, 4096);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(
        sendAll(socket, post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + std::string(300'000, 'z')));
    std::this_thread::sleep_for(300ms); // a slow reader: the answer backs up in the server's socket
    const auto raw = readUntilClosed(socket);
    ASSERT_TRUE(raw.has_value());
    const Reply reply = parseReply(*raw);
    EXPECT_EQ(reply.status, 200);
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
        EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Connection", "close"},
                                     {"Content-Length", std::to_string(c.body.size())},
                                     {"Content-Type", "application/json"}}));
        EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_TRUE(fake_.calls().empty());
    expectHealthy(port);
}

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
    for (std::size_t index = 0; index < whole.size(); index += 3) {
        ASSERT_TRUE(sendAll(socket, std::string_view(whole).substr(index, 3)));
        std::this_thread::sleep_for(1ms);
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
    static_assert(limit == 8454144);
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
        EXPECT_EQ(readUntilClosed(socket), std::string());
    }
    EXPECT_TRUE(fake_.calls().empty());
    expectHealthy(port);
}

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
    EXPECT_EQ(fake_.calls().size(), 1u);
    expectHealthy(port);
}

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
            const linger reset{1, 0};
            ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        }
        sockets.push_back(std::move(socket));
    }
    // Open and idle connections do not hold up a request on another one.
    expectHealthy(port);
    sockets.clear();
    expectHealthy(port);
    EXPECT_TRUE(server_->state().isRunning());
}

// --- Event stream -------------------------------------------------------------------------------

TEST_F(LocalhostMCPHTTPServerTests, EventStreamSendsItsHeadAndStaysOpenUntilStop) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const std::string plainHead = "HTTP/1.1 200 OK\r\n"
                                  "Content-Type: text/event-stream\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Connection: keep-alive\r\n"
                                  "\r\n"
                                  ": morvane-mcp stream ready\n\n";
    const std::string originHead = "HTTP/1.1 200 OK\r\n"
                                   "Content-Type: text/event-stream\r\n"
                                   "Cache-Control: no-cache\r\n"
                                   "Connection: keep-alive\r\n"
                                   "Access-Control-Allow-Origin: http://[::1]:3000\r\n"
                                   "Vary: Origin\r\n"
                                   "\r\n"
                                   ": morvane-mcp stream ready\n\n";
    const Socket plain = connectTo(port);
    ASSERT_TRUE(sendAll(plain, "GET /mcp HTTP/1.1\r\nAccept: Text/Event-Stream, application/json\r\n\r\n"));
    EXPECT_EQ(readAtLeast(plain, plainHead.size()), plainHead);
    const Socket withOrigin = connectTo(port);
    ASSERT_TRUE(sendAll(withOrigin, "GET /?a=1 HTTP/1.1\r\nHost: localhost\r\nOrigin: http://[::1]:3000\r\n"
                                    "Accept: text/event-stream\r\nMcp-Session-Id: s\r\n\r\n"));
    EXPECT_EQ(readAtLeast(withOrigin, originHead.size()), originHead);

    // Open streams do not hold up other requests, and the server writes nothing more to them.
    expectHealthy(port);
    EXPECT_FALSE(closedWithin(plain, 200ms));
    EXPECT_FALSE(closedWithin(withOrigin, 10ms));

    // A client that leaves does not disturb the others.
    Socket leaving = connectTo(port);
    ASSERT_TRUE(sendAll(leaving, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    EXPECT_EQ(readAtLeast(leaving, plainHead.size()), plainHead);
    leaving.reset();
    expectHealthy(port);

    server_->stop();
    EXPECT_TRUE(closedWithin(plain, 5s));
    EXPECT_TRUE(closedWithin(withOrigin, 5s));
}

TEST_F(LocalhostMCPHTTPServerTests, RestartClosesEventStreams) {
    const std::uint16_t port = startFakeServer();
    ASSERT_NE(port, 0);
    const Socket stream = connectTo(port);
    ASSERT_TRUE(sendAll(stream, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n"));
    EXPECT_FALSE(readAtLeast(stream, 20).empty());
    server_->start(0);
    EXPECT_TRUE(closedWithin(stream, 5s));
}

// --- With the real handler ----------------------------------------------------------------------

class LocalhostMCPHTTPServerHandlerTests : public LocalhostMCPHTTPServerTests {
protected:
    testing::TemporaryDirectory directory;
    RecordingNotificationCenter notifications;
    MorvaneMCPHandler handler{directory.path(), false, notifications};

    std::uint16_t startRealServer() {
        server_ = std::make_unique<LocalhostMCPHTTPServer>(handler);
        server_->setOnStateChange(recorder_.callback());
        server_->start(0);
        const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
        EXPECT_TRUE(running.has_value());
        return running ? static_cast<std::uint16_t>(running->port()) : 0;
    }

    const MCPClientConnectionRecord* client(const MCPActivityState& state, std::string_view name) {
        for (const MCPClientConnectionRecord& record : state.connectedClients) {
            if (record.clientName == name) {
                return &record;
            }
        }
        return nullptr;
    }
};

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
    EXPECT_EQ(uuid->lowercaseString(), sessionID);
    const JSONValue result = JSONValue::parse(initialized.body);
    EXPECT_EQ(*result.member("result")->member("protocolVersion"), JSONValue("2025-03-26"));

    const MCPActivityState afterHandshake = handler.activityStore().loadState();
    const MCPClientConnectionRecord* record = client(afterHandshake, "Session Client");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->clientVersion, "3.1");
    EXPECT_EQ(record->transport, MCPTransportKind::http);
    EXPECT_EQ(client(afterHandshake, "node-fetch"), nullptr);

    const std::string session = "Mcp-Session-Id: " + sessionID + "\r\n";
    const Reply ping = roundTrip(port, post(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", session));
    EXPECT_EQ(ping.status, 200);
    EXPECT_EQ(ping.body, R"({"id":"abc","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(*ping.header("Mcp-Session-Id"), sessionID);

    const Reply notified =
        roundTrip(port, post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session));
    EXPECT_EQ(notified.status, 202);
    EXPECT_EQ(notified.body, "");

    const Reply unknown = roundTrip(port, post(R"({"jsonrpc":"2.0","id":2,"method":"nope"})", session));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(*JSONValue::parse(unknown.body).member("error")->member("code"), JSONValue(-32601));

    const Reply garbage = roundTrip(port, post("{not json", session));
    EXPECT_EQ(garbage.status, 200);
    EXPECT_EQ(*JSONValue::parse(garbage.body).member("error")->member("code"), JSONValue(-32700));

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
    EXPECT_EQ(*adopted.header("Mcp-Session-Id"), "abc");

    const MCPActivityState state = handler.activityStore().loadState();
    const MCPClientConnectionRecord* tool = client(state, "Tool Client");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->toolCallCount, 1);
    EXPECT_EQ(tool->transport, MCPTransportKind::http);
    const MCPClientConnectionRecord* agent = client(state, "my-agent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->toolCallCount, 1);
    EXPECT_EQ(agent->transport, MCPTransportKind::http);
}

} // namespace
} // namespace morvane

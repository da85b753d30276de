/*
 * Runs the server for real and talks to it over loopback sockets. The fixture starts it on port 0,
 * and the recorder, fed by the server's state callback, hands the test the port from the running
 * state. A test then sends bytes with connectTo and sendAll and reads the answer back, or lets
 * roundTrip do all of it. The recorder and the fake handler are reached from the server's side as
 * well as from the test, so each guards its data with a mutex and hands out copies. Both must
 * outlive the server, whose callbacks point to them.
 */
#pragma once

// A raw HTTP client, a state recorder, a fake message handler and the fixture that starts a server
// on a free port, shared by the loopback HTTP server's test files.
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Platform/UUID.h"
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

// Stands in the type's namespace so that gtest finds it, and is inline because a header included
// by several test files would otherwise define it more than once.
inline void PrintTo(const LocalhostMCPServerState& state, std::ostream* out) {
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

// An upper bound and not a delay: the waits below return as soon as they have their result, so a
// generous value costs time only when a test fails.
constexpr auto replyTimeout = 10s;

// --- A raw client -------------------------------------------------------------------------------

class Socket {
public:
    // Takes ownership of the descriptor; -1 means that there is none.
    explicit Socket(int fd = -1) noexcept : fd_(fd) {}
    // Leaves -1 behind, so the moved-from socket's destructor does not close the descriptor.
    // Declaring the moves also removes the copies, which keeps one owner for each descriptor.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        // Closes the descriptor held so far, which would leak if it were simply overwritten.
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Socket() { reset(); }

    int fd() const noexcept { return fd_; }
    // Compares with 0 inclusively because 0 is a valid descriptor.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // May be called early to hang up in the middle of a test. Forgetting the number afterwards
    // matters: the system reuses descriptors, so a second close could hit someone else's.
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
    // Set before connecting, because TCP settles its window scaling during the handshake. A small
    // buffer makes the server's writes stall sooner; 0 keeps the system's default.
    if (receiveBufferSize > 0) {
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &peer.sin_addr);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // errno is saved before returning, as closing the descriptor in the destructor could
        // change it.
        if (error != nullptr) {
            *error = errno;
        }
        return Socket();
    }
    return socket;
}

// Loops because send may take only part of the bytes: if 10 are given and 4 accepted, the next
// round sends the remaining 6. False means the connection failed.
bool sendAll(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would end the whole test process.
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
    // One deadline for the whole read, so a server that trickles bytes cannot extend the wait with
    // each of them.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before poll, which would take a negative timeout as "wait for ever".
        if (left <= 0ms) {
            return std::nullopt;
        }
        pollfd descriptor{socket.fd(), POLLIN, 0};
        // A timeout and an interrupted poll both go back to the deadline check, which decides
        // whether to go on.
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        // Zero bytes from a readable socket means the peer has closed in an orderly way, which is
        // the success case here.
        if (count == 0) {
            return received;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A reset is reported as a failure, but what arrived before it is still returned for
            // the test to look at.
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
    // The result can be longer than `count`, since a read takes whatever is there, or shorter
    // after a close, an error or the deadline. Callers have to check its size.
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
    // Data also makes the socket readable, so one byte is asked for: 0 is a close, -1 an error
    // such as a reset, and 1 means the connection still carries data. MSG_PEEK leaves that byte in
    // place for a later read.
    return ::recv(socket.fd(), &byte, 1, MSG_PEEK) <= 0;
}

struct Reply {
    int status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers; // as written, in order
    std::string body;

    // Compares names exactly, case included, so tests notice a change in how the server spells
    // them. The pointer is valid as long as the reply is.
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
    // The view ends before the blank line, so the last header line has no CR LF after it; the
    // search then gives npos and ends the loop below.
    std::string_view head(raw.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    EXPECT_TRUE(statusLine.starts_with("HTTP/1.1 ")) << statusLine;
    // In "HTTP/1.1 200 OK" the code is at offsets 9 to 11 and the text starts at 13. The min keeps
    // substr from throwing when the line stops after the code.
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
    // Works only because the server closes after its answer; a connection kept open would run into
    // the timeout.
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

// Extra headers are put in directly before the blank line, so each must bring its own CR LF, for
// example "Origin: null\r\n".
std::string post(std::string_view body, std::string_view extraHeaders = "") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

const std::string healthRequest = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";

void expectHealthy(std::uint16_t port) {
    const Reply reply = roundTrip(port, healthRequest);
    EXPECT_EQ(reply.status, 200);
    // Asks only that "status" is a string, not which one.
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
        // The predicate runs before the first wait, so a state reported before this call counts
        // too and cannot be missed. With starting, running and stopped already recorded, a `skip`
        // of 3 makes a wait for running ignore the earlier one.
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
            // The context is copied before the handler changes it, so a recorded call shows what
            // the server passed in.
            calls_.push_back({std::string(body), context});
            if (body.find("\"initialize\"") != std::string_view::npos) {
                context.clientName = "Initialized Client";
            }
            // A plain text search for the quoted key stands in for JSON parsing. A body without it
            // is treated as a notification and gets no reply; any other gets the fixed reply with
            // id 1.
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
            // Counted before stopping, so that a stopped state from an earlier stop within the
            // test does not satisfy the wait.
            const std::size_t reported = recorder_.states().size();
            server_->stop();
            EXPECT_TRUE(recorder_.waitFor(LocalhostMCPServerState::Kind::stopped, reported).has_value());
            server_.reset();
        }
    }

    // Connects the recorder before anything can start the server, so the first states are not
    // lost. The caller starts it.
    LocalhostMCPHTTPServer&
    makeServer(LocalhostMCPHTTPServer::MessageHandler handler,
               std::chrono::milliseconds requestTimeout = LocalhostMCPHTTPServer::defaultRequestTimeout) {
        server_ = std::make_unique<LocalhostMCPHTTPServer>(std::move(handler), requestTimeout);
        server_->setOnStateChange(recorder_.callback());
        return *server_;
    }

    // Starts on a free port and waits until it runs; the port, or 0 when it did not start.
    std::uint16_t startServer(LocalhostMCPHTTPServer::MessageHandler handler) {
        // Port 0 lets the system choose a free port; the number really in use is known only from
        // the running state.
        makeServer(std::move(handler)).start(0);
        const auto running = recorder_.waitFor(LocalhostMCPServerState::Kind::running);
        EXPECT_TRUE(running.has_value()) << ::testing::PrintToString(recorder_.states());
        return running ? static_cast<std::uint16_t>(running->port()) : 0;
    }

    std::uint16_t startFakeServer() { return startServer(fake_.function()); }

    // Members are destroyed in reverse order, so the server goes first, before the recorder and
    // handler its callbacks use.
    FakeHandler fake_;
    StateRecorder recorder_;
    std::unique_ptr<LocalhostMCPHTTPServer> server_;
};

} // namespace
} // namespace morvane

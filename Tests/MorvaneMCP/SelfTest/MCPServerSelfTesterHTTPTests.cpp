/*
 * Checks the self-test over localhost HTTP, which sends initialize, tools/list and a list_scripts
 * call in turn and sums up the answers in one result. One test runs it against the real server;
 * the others use a small threaded server that plays canned answers and records the requests, or
 * ports that cannot be reached. Each request is expected on a connection of its own, so the
 * position of a canned answer decides which request it meets. The result's message, counts and
 * latency then show how the check ended.
 */
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/SelfTest/MCPServerSelfTester.h"
#include "MorvaneMCP/SelfTest/SelfTestFixture.h"
#include "MorvaneMCP/Transport/LocalhostMCPHTTPServer.h"
#include "Support/TemporaryDirectory.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// The bodies the self-test must send, compared byte for byte, so a change of key order, protocol
// version or client name shows up here. The client name begins with the prefix whose calls the
// handler leaves out of the journal.
const std::string initializeBody =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"morvane-self-test-http","version":"1.0.0"}}})";
const std::string toolsListBody = R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})";
const std::string listScriptsBody =
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_scripts","arguments":{}}})";

// Answers cut down to what the check reads. The two empty objects in the tool list are enough for
// a tool count of 2.
const std::string initResult = R"({"jsonrpc":"2.0","id":1,"result":{"serverInfo":{"version":"9.9"}}})";
const std::string toolsResult = R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{},{}]}})";
// The count is inserted as text, so that a number such as -2.9 or 1e300 reaches the parser exactly
// as written.
std::string callResult(const std::string& count) {
    return R"({"jsonrpc":"2.0","id":3,"result":{"structuredContent":{"count":)" + count + "}}}";
}

// A whole HTTP/1.1 answer.
std::string answer(const std::string& status, const std::string& body, const std::string& headers = "") {
    // Connection: close makes the client open a new connection for the next request, which the
    // canned server counts on. Each extra header must bring its own line ending, because the blank
    // line follows directly.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}
std::string ok(const std::string& body, const std::string& headers = "") {
    return answer("200 OK", body, headers);
}

// The value of the header `name` (any case) in a recorded request; absent when it has none.
std::optional<std::string> header(const std::string& request, std::string name) {
    // Header names are compared without regard to case. The cast to unsigned char matters because
    // tolower is undefined for negative values, which a plain char above 127 can be.
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Skips the request line. When the text has no line ending at all, npos + 2 wraps round to 1,
    // the search below finds nothing either, and the header counts as absent.
    std::size_t lineStart = request.find("\r\n") + 2;
    for (;;) {
        const std::size_t lineEnd = request.find("\r\n", lineStart);
        // An empty line ends the headers, so text in the body that looks like a header is not
        // matched.
        if (lineEnd == std::string::npos || lineEnd == lineStart) {
            return std::nullopt;
        }
        std::string line = request.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        // In a line without a colon this takes the whole line; the test of colon below then
        // rejects it.
        std::string lineName = line.substr(0, colon);
        for (char& c : lineName) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (colon != std::string::npos && lineName == name) {
            // Only spaces before the value are dropped; those after it stay. A value of nothing
            // but spaces gives an empty string, which the session test must be able to tell from a
            // missing header.
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
        lineStart = lineEnd + 2;
    }
}

// Takes everything after the blank line, whatever Content-Length says, so surplus bytes would show
// up in a comparison.
std::string bodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? "" : request.substr(end + 4);
}

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t closedPort() {
    // The zeroed address asks for port 0, which lets the system pick a free port, and getsockname
    // then tells which one. As the socket never listens, connecting to the port after the close is
    // refused, provided no other program has taken it meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// An HTTP server on 127.0.0.1 that answers the n-th connection with the n-th canned answer
// (absent: reads the request and then never answers) and records every request it read. With
// `endlessBody`, every answer goes on with spaces without end, until the client leaves.
class CannedHTTPServer {
public:
    // The socket listens before the constructor returns, so a client may connect at once; the
    // system queues the connection until the thread accepts it.
    explicit CannedHTTPServer(std::vector<std::optional<std::string>> answers, bool endlessBody = false)
        : answers_(std::move(answers)), endlessBody_(endlessBody) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because the thread reads the listener and the answers without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedHTTPServer() {
        // The order matters: the flag ends the thread's waits, the join lets it finish, and only
        // then is the listener closed. Closed earlier, its number could be reused while the thread
        // still polls it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The thread holds a pointer to this object, so the object must be neither copied nor moved.
    CannedHTTPServer(const CannedHTTPServer&) = delete;
    CannedHTTPServer& operator=(const CannedHTTPServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::vector<std::string> requests() const {
        // Returns a copy made under the lock, since the thread may still be adding requests.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits for `fd` to become readable, giving up when the server stops.
    bool readable(int fd) const {
        // Polls in steps of 20 ms, so the stop flag is noticed soon. A closed or broken connection
        // also counts as readable: true means that a read will not block, not that data are
        // waiting.
        pollfd entry{fd, POLLIN, 0};
        while (!stop_) {
            if (::poll(&entry, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }

    // Serves one connection at a time, so later ones wait in the queue while one is held. A
    // connection beyond the last answer is read and then closed without a word, which is how an
    // empty list of answers plays a server that hangs up.
    void serve() {
        for (std::size_t index = 0; readable(listener_); ++index) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::string request;
            // A request may arrive in several pieces, so blocks are gathered until the headers and
            // the announced body are there. A client that leaves early ends the loop with whatever
            // has been read.
            while (!complete(request) && readable(connection)) {
                char block[4096];
                const ssize_t count = ::read(connection, block, sizeof block);
                if (count <= 0) {
                    break;
                }
                request.append(block, static_cast<std::size_t>(count));
            }
            {
                // Recorded before the answer goes out, so a client that has its answer can rely on
                // the request being in the list.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (index < answers_.size() && answers_[index]) {
                const std::string& text = *answers_[index];
                EXPECT_EQ(::write(connection, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                if (endlessBody_) {
                    streamSpaces(connection);
                }
            } else if (index < answers_.size()) {
                readable(connection); // hold the connection without a word until the client leaves
            }
            ::close(connection);
        }
    }

    // Writes spaces until the client closes the connection or the server stops.
    void streamSpaces(int fd) const {
        const std::string block(64 * 1024, ' ');
        pollfd entry{fd, POLLOUT, 0};
        while (!stop_) {
            // MSG_NOSIGNAL turns writing to a closed connection into an error return. Without it
            // the signal would end the whole test program when the client hangs up at its limit.
            if (::poll(&entry, 1, 20) > 0 && ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
        }
    }

    static bool complete(const std::string& request) {
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) {
            return false;
        }
        const std::optional<std::string> length = header(request, "Content-Length");
        // The 4 is the length of the blank-line mark. With the mark at offset 100 and a
        // Content-Length of 20, the request is complete at 124 bytes. Without the header no body
        // is expected.
        return request.size() - end - 4 >= (length ? std::stoul(*length) : 0);
    }

    std::vector<std::optional<std::string>> answers_;
    bool endlessBody_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> stop_{false};
    // Guards requests_ alone; mutable so that the const accessor can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Waits for the future, so the check is over when this returns. The port stays a 64-bit number,
// which lets a test pass values that are no port at all.
MCPSelfTestResult run(std::int64_t port) {
    return MCPServerSelfTester::testHTTPServer(port).get();
}

const std::string failedPrefix = "Localhost HTTP check failed: ";

TEST(MCPServerSelfTesterHTTPTests, TheRealServerPassesPastAProxyAndJournalsNothing) {
    testing::TemporaryDirectory directory;
    const std::filesystem::path library = directory.path() / "library";
    testing::writeSelfTestLibrary(library);
    MorvaneMCPHandler handler(library, false);
    LocalhostMCPHTTPServer server(handler);
    server.start(0);
    std::optional<std::string> endpoint;
    // The server is started on port 0 and its address is not known at once, so it is asked every
    // 10 ms for up to 10 s. The assignment inside the condition keeps the first endpoint it
    // reports.
    for (auto waited = 0ms; !(endpoint = server.endpointURLString()) && waited < 10s; waited += 10ms) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(endpoint.has_value());
    // stoll stops at the first character that is no digit, so whatever follows the port in the
    // address is ignored.
    const std::int64_t port = std::stoll(endpoint->substr(std::string("http://127.0.0.1:").size()));

    // A proxy named in the environment, where nothing listens, must not divert the check.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
    ::setenv("http_proxy", deadProxy.c_str(), 1);
    ::setenv("all_proxy", deadProxy.c_str(), 1);
    // The proxy variables hold for the whole process, so they are set only round this call. It
    // returns after the check has ended, and removing them then cannot change its course.
    const MCPSelfTestResult result = run(port);
    ::unsetenv("http_proxy");
    ::unsetenv("all_proxy");
    server.stop();

    testing::expectRealServerPassed(result, MCPTransportKind::http, "HTTP", library);
}

TEST(MCPServerSelfTesterHTTPTests, RequestsCarryTheSessionOfInitialize) {
    // An absent laterSession means that the header must not be sent, while an empty one means that
    // it must be sent with an empty value.
    struct Case {
        const char* name;
        std::string initializeHeaders;
        std::optional<std::string> laterSession;
    };
    // In the second case spaces surround the value. As header() keeps trailing spaces, finding
    // "lower" in the later requests shows that they were dropped before the value was sent back.
    const Case cases[] = {
        {"a session issued", "Mcp-Session-Id: 3f2a-session\r\n", "3f2a-session"},
        {"the header in another case", "mcp-session-id:  lower \r\n", "lower"},
        {"an empty session issued", "Mcp-Session-Id: \r\n", ""},
        {"no session issued", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tools/list answer names another session: the call still carries initialize's.
        CannedHTTPServer server({ok(initResult, c.initializeHeaders),
                                 ok(toolsResult, "Mcp-Session-Id: other\r\n"), ok(callResult("4"))});
        const MCPSelfTestResult result = run(server.port());
        EXPECT_TRUE(result.passed) << result.message;
        EXPECT_EQ(result.serverVersion, "9.9");
        EXPECT_EQ(result.toolCount, 2);
        EXPECT_EQ(result.scriptCount, 4);
        EXPECT_EQ(result.message, testing::okMessage("HTTP", result));

        const std::vector<std::string> requests = server.requests();
        // Asserted, because the loop indexes three requests.
        ASSERT_EQ(requests.size(), 3u);
        const std::string bodies[] = {initializeBody, toolsListBody, listScriptsBody};
        for (std::size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            EXPECT_TRUE(requests[index].starts_with("POST /mcp HTTP/1.1\r\n")) << requests[index];
            EXPECT_EQ(header(requests[index], "Host"), "127.0.0.1:" + std::to_string(server.port()));
            EXPECT_EQ(header(requests[index], "Content-Type"), "application/json");
            EXPECT_EQ(header(requests[index], "Accept"), "application/json, text/event-stream");
            // The first request is initialize itself, sent before any session is known.
            EXPECT_EQ(header(requests[index], "Mcp-Session-Id"), index == 0 ? std::nullopt : c.laterSession);
            EXPECT_EQ(bodyOf(requests[index]), bodies[index]);
        }
    }
}

// An HTTP error status or a body that is no response ends the check and discards what earlier
// answers gave: with status 500 on the third request, the version and both counts are reset
// although two answers were good. A JSON-RPC error is a valid answer that merely adds nothing.
TEST(MCPServerSelfTesterHTTPTests, AnswersDecideTheResult) {
    const std::string errorReply = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        bool passed;
        std::optional<std::string> version;
        std::int64_t tools;
        std::int64_t scripts;
        std::string failure; // the whole message, or its start when `failurePrefixOnly`
        bool failurePrefixOnly = false;
    };
    // The script count has no say in passing: -2 and 0 both pass, while a tool count of 0 fails. A
    // missing server version does not fail the check either.
    const Case cases[] = {
        {"an error reply contributes nothing",
         {ok(errorReply), ok(toolsResult), ok(callResult("4"))},
         true,
         std::nullopt,
         2,
         4,
         ""},
        {"a fractional count is truncated",
         {ok(initResult), ok(toolsResult), ok(callResult("-2.9"))},
         true,
         "9.9",
         2,
         -2,
         ""},
        {"a count beyond 64 bits is 0",
         {ok(initResult), ok(toolsResult), ok(callResult("1e300"))},
         true,
         "9.9",
         2,
         0,
         ""},
        {"an empty tool list",
         {ok(initResult), ok(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})"), ok(callResult("4"))},
         false,
         "9.9",
         0,
         4,
         "Localhost HTTP check failed: server listed no tools."},
        {"no tool list",
         {ok(initResult), ok(errorReply), ok(callResult("4"))},
         false,
         "9.9",
         0,
         4,
         "Localhost HTTP check failed: server listed no tools."},
        {"status 403",
         {answer("403 Forbidden", R"({"error":"Forbidden"})")},
         false,
         std::nullopt,
         0,
         0,
         "Localhost HTTP check failed: HTTP 403"},
        {"status 500 on the last request",
         {ok(initResult), ok(toolsResult), answer("500 Internal Server Error", "")},
         false,
         std::nullopt,
         0,
         0,
         "Localhost HTTP check failed: HTTP 500"},
        {"a body that is no response",
         {ok(initResult), ok("<html>busy</html>")},
         false,
         std::nullopt,
         0,
         0,
         failedPrefix,
         true},
        {"a response without jsonrpc",
         {ok(R"({"id":1,"result":{}})")},
         false,
         std::nullopt,
         0,
         0,
         failedPrefix,
         true},
        {"the connection closed without an answer", {}, false, std::nullopt, 0, 0, failedPrefix, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedHTTPServer server(c.answers);
        const MCPSelfTestResult result = run(server.port());
        EXPECT_EQ(result.transport, MCPTransportKind::http);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.serverVersion, c.version);
        EXPECT_EQ(result.toolCount, c.tools);
        EXPECT_EQ(result.scriptCount, c.scripts);
        // A check that was run reports at least 1 ms, however quickly it ended.
        EXPECT_GE(result.latencyMs, 1);
        if (c.passed) {
            EXPECT_EQ(result.message, testing::okMessage("HTTP", result));
        } else if (c.failurePrefixOnly) {
            EXPECT_TRUE(result.message.starts_with(c.failure)) << result.message;
            // The wording of the description is left open; it only has to be there and to fit on
            // one line.
            EXPECT_GT(result.message.size(), c.failure.size()) << "a description follows";
            EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
        } else {
            EXPECT_EQ(result.message, c.failure);
        }
    }
}

TEST(MCPServerSelfTesterHTTPTests, AnAnswerLargerThanTheLimitEndsTheCheckAtOnce) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    // A body of `size` bytes: `reply` padded with trailing spaces, which JSON allows.
    const auto padded = [](const std::string& reply, std::size_t size) {
        // size must not be smaller than the reply, as the unsigned subtraction would wrap round. A
        // reply of 60 bytes padded to 1,048,576 gets 1,048,516 spaces.
        return reply + std::string(size - reply.size(), ' ');
    };
    const std::string tooLarge = "Localhost HTTP check failed: the answer is larger than 1 MiB.";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        bool endlessBody;
        std::string message; // empty: the check passes
    };
    // The limit applies to the body alone: 1,048,576 bytes pass although the headers come on top,
    // and 1,048,577 fail. The first case announces its size, while the second gives no length, so
    // the excess can only be found by counting what arrives.
    const Case cases[] = {
        {"some other program announcing 8 GiB and streaming without end",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8589934592\r\n\r\n"},
         true,
         tooLarge},
        {"no length, streaming until the connection closes",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"},
         true,
         tooLarge},
        {"an answer of exactly the limit is read whole",
         {ok(padded(initResult, mebibyte)), ok(toolsResult), ok(callResult("4"))},
         false,
         ""},
        {"one byte more is not", {ok(padded(initResult, mebibyte + 1))}, false, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedHTTPServer server(c.answers, c.endlessBody);
        const auto started = std::chrono::steady_clock::now();
        const MCPSelfTestResult result =
            MCPServerSelfTester::testHTTPServer(server.port(), MCPServerSelfTester::HTTPLimits{mebibyte})
                .get();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.transport, MCPTransportKind::http);
        EXPECT_GE(result.latencyMs, 1);
        // Both endless streams would go on until the client leaves, so the elapsed time shows that
        // the limit cut them off.
        EXPECT_LT(elapsed, 2s) << "ended by the limit, not by the 5 s time limit";
        if (c.message.empty()) {
            EXPECT_TRUE(result.passed) << result.message;
            EXPECT_EQ(result.serverVersion, "9.9");
            EXPECT_EQ(result.message, testing::okMessage("HTTP", result));
        } else {
            EXPECT_FALSE(result.passed);
            EXPECT_EQ(result.serverVersion, std::nullopt);
            EXPECT_EQ(result.toolCount, 0);
            EXPECT_EQ(result.scriptCount, 0);
            EXPECT_EQ(result.message, c.message);
        }
    }
}

TEST(MCPServerSelfTesterHTTPTests, NothingListeningSilenceAndBadPorts) {
    {
        SCOPED_TRACE("nothing listens");
        const MCPSelfTestResult result = run(closedPort());
        EXPECT_FALSE(result.passed);
        EXPECT_TRUE(result.message.starts_with(failedPrefix)) << result.message;
        EXPECT_GT(result.message.size(), failedPrefix.size());
        EXPECT_GE(result.latencyMs, 1);
    }
    {
        SCOPED_TRACE("a server that never answers: the idle limit ends the request");
        // One absent answer is not the same as an empty list: here the connection is held open in
        // silence, there it is closed at once.
        CannedHTTPServer server({std::nullopt});
        const MCPSelfTestResult result = run(server.port());
        EXPECT_FALSE(result.passed);
        EXPECT_TRUE(result.message.starts_with(failedPrefix)) << result.message;
        // The bounds are wide on purpose of the check: the lower one shows that it really waited
        // for an answer, the upper one that it did not wait without end.
        EXPECT_GE(result.latencyMs, 3500);
        EXPECT_LT(result.latencyMs, 10000);
    }
    // Cut down to 16 bits, these would become 65535, 0 and 0, so the range has to be checked on
    // the full value, before any narrowing.
    for (const std::int64_t port : {std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(port);
        const MCPSelfTestResult result = run(port);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.message, "Invalid port " + std::to_string(port) + ".");
        // The port is refused before anything is sent, so the latency is 0 here and not the
        // minimum of 1 seen after a real attempt.
        EXPECT_EQ(result.latencyMs, 0);
    }
}

} // namespace
} // namespace morvane

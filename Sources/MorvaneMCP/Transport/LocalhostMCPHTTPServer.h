#pragma once

#include "MorvaneMCP/Transport/HTTPParseResult.h"
#include "MorvaneMCP/Transport/HTTPRequestRouter.h"
#include "MorvaneMCP/Transport/LocalhostMCPServerState.h"
#include "MorvaneMCP/Transport/MCPMessageHandler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// Serves an MCP message handler over HTTP/1.1 on 127.0.0.1 only. One request per connection:
// the server reads until the request is complete, answers with "Connection: close" and closes,
// except for event streams, which stay open until the client leaves or the server restarts. A
// connection that has not delivered a complete request within the request timeout of being
// accepted is closed without an answer, so that idle connections cannot use up the descriptors.
//
// Every piece of state lives on one serial queue (one thread running an event loop): start and
// stop hand their work to it and return at once; state() and endpointURLString() wait for it.
// Requests are served one at a time, and the handler is called on that thread. Work scheduled on
// the queue holds the server weakly, so it does nothing once the server is gone.
class LocalhostMCPHTTPServer {
public:
    using MessageHandler = HTTPRequestRouter::MessageHandler;
    using StateChangeCallback = std::function<void(const LocalhostMCPServerState&)>;

    // A request whose received bytes exceed maxBodyBytes + receiveChunkBytes is refused with 413.
    static constexpr std::int64_t maxBodyBytes = 8388608;
    // The most bytes asked of a connection in one read.
    static constexpr std::size_t receiveChunkBytes = 65536;
    static constexpr std::size_t maxRequestBytes = static_cast<std::size_t>(maxBodyBytes) + receiveChunkBytes;

    // How long an accepted connection may take to deliver its whole request.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{30'000};

    // Serves a message handler (MorvaneMCPHandler's, or a test's fake). Nothing is started.
    explicit LocalhostMCPHTTPServer(MessageHandler handler,
                                    std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
    // Serves `handler` (a MorvaneMCPHandler), which must outlive the server.
    template <RawJSONHandler Handler>
    explicit LocalhostMCPHTTPServer(Handler& handler,
                                    std::chrono::milliseconds requestTimeout = defaultRequestTimeout)
        : LocalhostMCPHTTPServer(messageHandlerOf(handler), requestTimeout) {}
    // Closes the listener and every connection; no state change is reported.
    ~LocalhostMCPHTTPServer();

    LocalhostMCPHTTPServer(const LocalhostMCPHTTPServer&) = delete;
    LocalhostMCPHTTPServer& operator=(const LocalhostMCPHTTPServer&) = delete;

    // Stops whatever runs (without reporting stopped), forgets every session and stream, then
    // listens on 127.0.0.1 at `port` clamped into 0...65535 (0: a free port). Reports starting with
    // the requested port, then running with the bound port, or failed. Returns at once.
    void start(std::int64_t port);
    // Closes the listener, every event stream and every session; reports stopped, also when nothing
    // was running. Returns at once.
    void stop();

    // Read on the queue; never call them from onStateChange or other work on the queue.
    LocalhostMCPServerState state() const;
    // "http://127.0.0.1:<port>/mcp" while running; absent otherwise.
    std::optional<std::string> endpointURLString() const;

    // Called on the queue after every change of state, with the new state.
    StateChangeCallback onStateChange() const;
    void setOnStateChange(StateChangeCallback callback);

    static HTTPParseResult parseHTTPRequest(std::string_view bytes);
    static bool isAllowedLoopbackHost(std::string_view host) {
        return HTTPRequestRouter::isAllowedLoopbackHost(host);
    }
    static bool isAllowedOrigin(std::string_view origin) {
        return HTTPRequestRouter::isAllowedOrigin(origin);
    }

private:
    class Core;
    class Queue;

    std::shared_ptr<Queue> queue_;
    std::shared_ptr<Core> core_;
};

} // namespace morvane

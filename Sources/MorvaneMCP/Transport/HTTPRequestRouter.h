#pragma once

#include "MorvaneMCP/Protocol/MCPClientContext.h"
#include "MorvaneMCP/Transport/HTTPParseResult.h"
#include "MorvaneMCP/Transport/HTTPResponsePayload.h"
#include "MorvaneMCP/Transport/MCPMessageHandler.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane {

// Decides the answer to each parsed request of the loopback transport: the Host and Origin
// checks, the preflight, the health route, MCP posts within sessions, event-stream requests and
// session ends. Synchronous and single-threaded: the server calls it on its serial queue.
class HTTPRequestRouter {
public:
    using MessageHandler = MCPMessageHandler;
    // Compared exactly, case included. Eviction takes the first entry in iteration order.
    using Sessions = std::unordered_map<std::string, MCPClientContext>;

    static constexpr std::size_t maxSessions = 64;
    // The client name of a session whose request carries no usable User-Agent.
    static constexpr std::string_view defaultClientName = "HTTP MCP Client";

    explicit HTTPRequestRouter(MessageHandler handler) : handler_(std::move(handler)) {}

    // The answer to `request`; `activePort` is the port that the health route reports. An answer
    // with openSSE set asks the caller to open an event stream with the answer's headers.
    HTTPResponsePayload evaluate(const ParsedHTTPRequest& request, std::int64_t activePort);

    const Sessions& sessions() const noexcept { return sessions_; }
    void forgetSessions() noexcept { sessions_.clear(); }

    // "localhost", "127.0.0.1" or "[::1]", alone or followed by ":" and anything; case-insensitive,
    // surrounding white space ignored. The empty value is refused.
    static bool isAllowedLoopbackHost(std::string_view host);
    // "null", or an http or https URL whose host is localhost, 127.0.0.1 or ::1 (any port or path).
    static bool isAllowedOrigin(std::string_view origin);

private:
    HTTPResponsePayload evaluateMCPPost(const ParsedHTTPRequest& request,
                                        HTTPResponsePayload::Headers headers);

    MessageHandler handler_;
    Sessions sessions_;
};

} // namespace morvane

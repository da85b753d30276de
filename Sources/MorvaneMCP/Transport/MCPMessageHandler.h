#pragma once

#include "MorvaneMCP/Protocol/MCPClientContext.h"

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// What every transport serves: takes one raw MCP message and its session's context (which it may
// change, as "initialize" does), gives the encoded reply, or absent when none is due. Must not
// throw. Called on the transport's own thread, one message at a time per transport.
using MCPMessageHandler = std::function<std::optional<std::string>(std::string_view, MCPClientContext&)>;

// Anything that answers messages as MorvaneMCPHandler::handleRawJSON does.
template <class Handler>
concept RawJSONHandler = requires(Handler& handler, std::string_view raw, MCPClientContext& context) {
    { handler.handleRawJSON(raw, context) } -> std::convertible_to<std::optional<std::string>>;
};

// The message handler of `handler`, which must outlive every use of it.
template <RawJSONHandler Handler> MCPMessageHandler messageHandlerOf(Handler& handler) {
    return [&handler](std::string_view raw, MCPClientContext& context) -> std::optional<std::string> {
        return handler.handleRawJSON(raw, context);
    };
}

} // namespace morvane

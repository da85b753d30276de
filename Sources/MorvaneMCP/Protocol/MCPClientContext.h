#pragma once

#include "MorvaneCore/Models/MCPTransportKind.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The identity of one client session. The transport creates it with its default name and passes
// it by reference with every message; "initialize" fills in the client's name and version.
struct MCPClientContext {
    // The name a session has until the client reports one.
    static constexpr std::string_view defaultClientName = "MCP Client";

    std::string clientName;
    std::optional<std::string> clientVersion; // absent until the client reports one
    MCPTransportKind transport = MCPTransportKind::stdio;

    friend bool operator==(const MCPClientContext&, const MCPClientContext&) = default;
};

} // namespace morvane

#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <optional>
#include <string_view>

namespace morvane {

// How a client reached the server.
enum class MCPTransportKind {
    stdio, // the client started the server and talks over standard input and output
    http,  // the client talks to the loopback HTTP transport
};

// "stdio" or "http".
std::string_view rawValue(MCPTransportKind kind) noexcept;
// The case whose raw value is `raw` exactly; absent for any other text.
std::optional<MCPTransportKind> mcpTransportKindFromRawValue(std::string_view raw) noexcept;

// Stored as its raw string.
JSONValue toJSON(MCPTransportKind kind);
// Reads the member `key` strictly: anything but one of the raw strings throws JSONDecodingError.
MCPTransportKind mcpTransportKindFromJSON(const JSONValue& value, std::string_view key);

} // namespace morvane

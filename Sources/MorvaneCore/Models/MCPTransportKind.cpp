/*
 * Translates the transport between its enumerator, its stored word and JSON. The words appear in
 * both rawValue and the reverse lookup, so the two have to be changed together.
 */
#include "MorvaneCore/Models/MCPTransportKind.h"

#include "MorvaneCore/JSON/JSONDecoding.h"

#include <string>

namespace morvane {

std::string_view rawValue(MCPTransportKind kind) noexcept {
    switch (kind) {
    case MCPTransportKind::stdio:
        return "stdio";
    case MCPTransportKind::http:
        return "http";
    }
    // Reached only by a value that is no declared enumerator; the switch returns for both declared
    // ones.
    return "stdio";
}

std::optional<MCPTransportKind> mcpTransportKindFromRawValue(std::string_view raw) noexcept {
    if (raw == "stdio") {
        return MCPTransportKind::stdio;
    }
    if (raw == "http") {
        return MCPTransportKind::http;
    }
    return std::nullopt;
}

JSONValue toJSON(MCPTransportKind kind) {
    return JSONValue(rawValue(kind));
}

MCPTransportKind mcpTransportKindFromJSON(const JSONValue& value, std::string_view key) {
    const std::string& raw = JSONDecoding::string(value, key);
    std::optional<MCPTransportKind> kind = mcpTransportKindFromRawValue(raw);
    if (!kind) {
        // A wrong word such as "HTTP" ends up here, since matching is case-sensitive, and the
        // message quotes both key and word.
        throw JSONDecodingError("Key \"" + std::string(key) + "\": unknown transport \"" + raw + "\"");
    }
    return *kind;
}

} // namespace morvane

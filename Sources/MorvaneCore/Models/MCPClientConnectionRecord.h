#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPTransportKind.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One AI client as the activity journal knows it. Its identity is `normalizedKey`.
struct MCPClientConnectionRecord {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string normalizedKey;                            // normalizeKey of the name; as stored when decoded
    std::string clientName;                               // trimmed name from the last handshake or change
    std::optional<std::string> clientVersion;             // reported at a handshake
    MCPTransportKind transport = MCPTransportKind::stdio; // of the last contact
    TimePoint firstConnectedAt;
    TimePoint lastSeenAt;
    std::int64_t toolCallCount = 0; // read-only tool calls and changes; handshakes do not count

    // Sets `normalizedKey` to normalizeKey(clientName).
    MCPClientConnectionRecord(std::string clientName, std::optional<std::string> clientVersion,
                              MCPTransportKind transport, TimePoint firstConnectedAt, TimePoint lastSeenAt,
                              std::int64_t toolCallCount);
    MCPClientConnectionRecord(std::string clientName, MCPTransportKind transport, TimePoint firstConnectedAt,
                              TimePoint lastSeenAt, std::int64_t toolCallCount);

    const std::string& id() const noexcept { return normalizedKey; }

    // The matching key of a client name: trimmed of white space and line breaks, lower-cased with
    // full case mapping; "unknown-client" when nothing is left.
    static std::string normalizeKey(std::string_view name);

    // Strict: throws JSONDecodingError naming the first key that is missing, null, of the wrong
    // type or malformed. The stored key is kept, never recomputed.
    static MCPClientConnectionRecord fromJSON(const JSONValue& json);
    // An absent version is left out.
    JSONValue toJSON() const;

    friend bool operator==(const MCPClientConnectionRecord&, const MCPClientConnectionRecord&) = default;
};

} // namespace morvane

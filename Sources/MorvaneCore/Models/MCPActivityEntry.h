#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityAction.h"
#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <optional>
#include <string>

namespace morvane {

// One journaled change. Its identity is `id`.
//
// An aggregate: build it with its ten fields in declaration order, or with designated
// initializers leaving out `scriptID`, `detail` and `snapshotID` (then absent).
struct MCPActivityEntry {
    using TimePoint = std::chrono::system_clock::time_point;

    UUID id;
    TimePoint timestamp;
    std::string clientName; // trimmed, as at the time of the change
    MCPTransportKind transport = MCPTransportKind::stdio;
    MCPActivityAction action = MCPActivityAction::createdScript;
    std::optional<UUID> scriptID = std::nullopt; // absent for folder actions
    std::string targetTitle;                     // display title of the script or name of the folder
    std::optional<std::string> detail = std::nullopt;
    std::optional<UUID> snapshotID =
        std::nullopt; // the pre-edit snapshot of this change, when one was stored
    bool wasReverted = false;

    // Strict: throws JSONDecodingError naming the first bad key; null reads as absent.
    static MCPActivityEntry fromJSON(const JSONValue& json);
    // Absent optionals are left out, never written as null.
    JSONValue toJSON() const;

    friend bool operator==(const MCPActivityEntry&, const MCPActivityEntry&) = default;
};

} // namespace morvane

#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityAction.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// A script as it was just before a change, kept for one-click undo. Its identity is `id`; the
// journal entry of the same change carries it as `snapshotID`.
//
// An aggregate: build it with its six fields in declaration order; `previousDocument` may be
// left out.
struct MCPScriptSnapshot {
    using TimePoint = std::chrono::system_clock::time_point;

    UUID id;
    TimePoint createdAt;
    std::string clientName;                                      // trimmed
    MCPActivityAction action = MCPActivityAction::updatedScript; // the change that followed
    UUID scriptID;
    std::optional<ScriptDocument> previousDocument = std::nullopt;

    // Strict: throws JSONDecodingError naming the first bad key; null reads as absent.
    static MCPScriptSnapshot fromJSON(const JSONValue& json);
    JSONValue toJSON() const;

    // The content of the snapshots file: a JSON array of snapshots, newest first. Decoding is all
    // or nothing: one bad element fails the whole list.
    static std::vector<MCPScriptSnapshot> listFromJSON(const JSONValue& json);
    static JSONValue listToJSON(const std::vector<MCPScriptSnapshot>& snapshots);

    friend bool operator==(const MCPScriptSnapshot&, const MCPScriptSnapshot&) = default;
};

} // namespace morvane

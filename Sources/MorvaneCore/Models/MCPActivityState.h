#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityEntry.h"
#include "MorvaneCore/Models/MCPClientConnectionRecord.h"

#include <chrono>
#include <vector>

namespace morvane {

// The content of the activity journal file.
//
// An aggregate: build it with its three fields in declaration order.
struct MCPActivityState {
    using TimePoint = std::chrono::system_clock::time_point;

    // Every client ever journaled (never removed), most recently seen first.
    std::vector<MCPClientConnectionRecord> connectedClients;
    // The newest entries, newest first, at most the store's activity limit.
    std::vector<MCPActivityEntry> recentActivities;
    TimePoint lastUpdatedAt; // time of the last change to the journal

    // No clients, no entries, `lastUpdatedAt` = now: what a missing or unreadable file reads as.
    static MCPActivityState empty(TimePoint now) { return MCPActivityState{{}, {}, now}; }

    // Strict and all or nothing: one bad client record or entry fails the whole state with
    // JSONDecodingError.
    static MCPActivityState fromJSON(const JSONValue& json);
    JSONValue toJSON() const;

    friend bool operator==(const MCPActivityState&, const MCPActivityState&) = default;
};

} // namespace morvane

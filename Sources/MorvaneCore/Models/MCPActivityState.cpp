/*
 * Converts the whole journal to and from one JSON object with two arrays and a date. Each array
 * element is handled by the converter of its own type, and the order of the elements is kept in
 * both directions. The functions neither sort nor trim the lists, so the ordering and the length
 * limit have to be kept by the code that fills them.
 */
#include "MorvaneCore/Models/MCPActivityState.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <utility>

namespace morvane {

MCPActivityState MCPActivityState::fromJSON(const JSONValue& json) {
    const JSONValue::Object& object = JSONDecoding::object(json, "state");
    MCPActivityState state;
    const JSONValue::Array& clients =
        JSONDecoding::array(JSONDecoding::requiredMember(object, "connectedClients"), "connectedClients");
    state.connectedClients.reserve(clients.size());
    for (const JSONValue& client : clients) {
        // An exception from a single record leaves the function, and the partly filled state is
        // discarded with it.
        state.connectedClients.push_back(MCPClientConnectionRecord::fromJSON(client));
    }
    const JSONValue::Array& entries =
        JSONDecoding::array(JSONDecoding::requiredMember(object, "recentActivities"), "recentActivities");
    state.recentActivities.reserve(entries.size());
    for (const JSONValue& entry : entries) {
        state.recentActivities.push_back(MCPActivityEntry::fromJSON(entry));
    }
    // Read last, so a bad client or entry is reported before a bad date.
    state.lastUpdatedAt = JSONDecoding::requiredDate(object, "lastUpdatedAt");
    return state;
}

JSONValue MCPActivityState::toJSON() const {
    JSONValue::Array clients;
    clients.reserve(connectedClients.size());
    for (const MCPClientConnectionRecord& client : connectedClients) {
        clients.push_back(client.toJSON());
    }
    JSONValue::Array entries;
    entries.reserve(recentActivities.size());
    for (const MCPActivityEntry& entry : recentActivities) {
        entries.push_back(entry.toJSON());
    }
    JSONValue::Object object;
    // The local arrays are moved to avoid copying every element, and must not be used after this.
    object.emplace("connectedClients", std::move(clients));
    object.emplace("recentActivities", std::move(entries));
    object.emplace("lastUpdatedAt", ISO8601::format(lastUpdatedAt));
    return JSONValue(std::move(object));
}

} // namespace morvane

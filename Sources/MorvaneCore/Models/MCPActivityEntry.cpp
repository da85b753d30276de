/*
 * Converts one journal entry to and from a JSON object. Both directions use the same key names, so
 * a renamed key has to change in both or stored entries no longer decode. Transport and action go
 * through their own converters, ids through their string form and the timestamp through ISO 8601
 * text.
 */
#include "MorvaneCore/Models/MCPActivityEntry.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <utility>

namespace morvane {

MCPActivityEntry MCPActivityEntry::fromJSON(const JSONValue& json) {
    const JSONValue::Object& object = JSONDecoding::object(json, "recentActivities");
    // Braced initializers are evaluated from left to right, so the order of these lines is also
    // the order in which keys are checked. They have to match the field order of the struct.
    return MCPActivityEntry{
        JSONDecoding::requiredUUID(object, "id"),
        JSONDecoding::requiredDate(object, "timestamp"),
        JSONDecoding::requiredString(object, "clientName"),
        mcpTransportKindFromJSON(JSONDecoding::requiredMember(object, "transport"), "transport"),
        mcpActivityActionFromJSON(JSONDecoding::requiredMember(object, "action"), "action"),
        JSONDecoding::optionalUUID(object, "scriptID"),
        JSONDecoding::requiredString(object, "targetTitle"),
        JSONDecoding::optionalString(object, "detail"),
        JSONDecoding::optionalUUID(object, "snapshotID"),
        JSONDecoding::requiredBool(object, "wasReverted"),
    };
}

JSONValue MCPActivityEntry::toJSON() const {
    JSONValue::Object object;
    object.emplace("id", id.uuidString());
    object.emplace("timestamp", ISO8601::format(timestamp));
    object.emplace("clientName", clientName);
    // The namespace is spelled out because the member toJSON hides the free functions of that
    // name.
    object.emplace("transport", morvane::toJSON(transport));
    object.emplace("action", morvane::toJSON(action));
    if (scriptID) {
        object.emplace("scriptID", scriptID->uuidString());
    }
    object.emplace("targetTitle", targetTitle);
    if (detail) {
        object.emplace("detail", *detail);
    }
    if (snapshotID) {
        object.emplace("snapshotID", snapshotID->uuidString());
    }
    object.emplace("wasReverted", wasReverted);
    return JSONValue(std::move(object));
}

} // namespace morvane

/*
 * Converts script snapshots to and from JSON, singly and as the list that makes up the snapshots
 * file. The list functions apply the single converters to each element in order, so the sequence
 * survives a round trip. The earlier script is optional and is nested as a complete document
 * object under its own key.
 */
#include "MorvaneCore/Models/MCPScriptSnapshot.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Platform/ISO8601.h"

#include <utility>

namespace morvane {

MCPScriptSnapshot MCPScriptSnapshot::fromJSON(const JSONValue& json) {
    const JSONValue::Object& object = JSONDecoding::object(json, "snapshot");
    std::optional<ScriptDocument> previousDocument;
    // Decoded ahead of the other fields, so an error inside the nested document surfaces before
    // one in the snapshot's own keys. Without the member, the optional stays empty.
    if (const JSONValue* document = JSONDecoding::optionalMember(object, "previousDocument")) {
        previousDocument.emplace(ScriptDocument::fromJSON(*document));
    }
    return MCPScriptSnapshot{
        JSONDecoding::requiredUUID(object, "id"),
        JSONDecoding::requiredDate(object, "createdAt"),
        JSONDecoding::requiredString(object, "clientName"),
        mcpActivityActionFromJSON(JSONDecoding::requiredMember(object, "action"), "action"),
        JSONDecoding::requiredUUID(object, "scriptID"),
        std::move(previousDocument),
    };
}

JSONValue MCPScriptSnapshot::toJSON() const {
    JSONValue::Object object;
    object.emplace("id", id.uuidString());
    object.emplace("createdAt", ISO8601::format(createdAt));
    object.emplace("clientName", clientName);
    object.emplace("action", morvane::toJSON(action));
    object.emplace("scriptID", scriptID.uuidString());
    // The key is left out when there is no earlier document, which reads back as an empty
    // optional.
    if (previousDocument) {
        object.emplace("previousDocument", previousDocument->toJSON());
    }
    return JSONValue(std::move(object));
}

std::vector<MCPScriptSnapshot> MCPScriptSnapshot::listFromJSON(const JSONValue& json) {
    const JSONValue::Array& elements = JSONDecoding::array(json, "snapshots");
    std::vector<MCPScriptSnapshot> snapshots;
    snapshots.reserve(elements.size());
    for (const JSONValue& element : elements) {
        // A throw here drops the snapshots decoded so far; the caller never receives a shortened
        // list.
        snapshots.push_back(fromJSON(element));
    }
    return snapshots;
}

// An empty list gives an empty array, which listFromJSON accepts and turns back into an empty
// list.
JSONValue MCPScriptSnapshot::listToJSON(const std::vector<MCPScriptSnapshot>& snapshots) {
    JSONValue::Array elements;
    elements.reserve(snapshots.size());
    for (const MCPScriptSnapshot& snapshot : snapshots) {
        elements.push_back(snapshot.toJSON());
    }
    return JSONValue(std::move(elements));
}

} // namespace morvane

/*
 * Builds client records and converts them to and from JSON objects. Both constructors end in the
 * six-argument one, which derives the key from the name through normalizeKey. Decoding takes the
 * same path and then puts the stored key back, so a record that is read and written again keeps
 * its key.
 */
#include "MorvaneCore/Models/MCPClientConnectionRecord.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Text/Unicode.h"

#include <utility>

namespace morvane {

// The struct declares normalizedKey before clientName, so the key is made first, while the
// parameter still holds the name. With the two declarations swapped, the key would be made from a
// moved-from string.
MCPClientConnectionRecord::MCPClientConnectionRecord(std::string clientName,
                                                     std::optional<std::string> clientVersion,
                                                     MCPTransportKind transport, TimePoint firstConnectedAt,
                                                     TimePoint lastSeenAt, std::int64_t toolCallCount)
    : normalizedKey(normalizeKey(clientName)), clientName(std::move(clientName)),
      clientVersion(std::move(clientVersion)), transport(transport), firstConnectedAt(firstConnectedAt),
      lastSeenAt(lastSeenAt), toolCallCount(toolCallCount) {}

MCPClientConnectionRecord::MCPClientConnectionRecord(std::string clientName, MCPTransportKind transport,
                                                     TimePoint firstConnectedAt, TimePoint lastSeenAt,
                                                     std::int64_t toolCallCount)
    : MCPClientConnectionRecord(std::move(clientName), std::nullopt, transport, firstConnectedAt, lastSeenAt,
                                toolCallCount) {}

std::string MCPClientConnectionRecord::normalizeKey(std::string_view name) {
    std::string_view core = Unicode::trimmed(name);
    // Empty and blank names all share this one key, as does a client that really calls itself
    // "Unknown-Client".
    if (core.empty()) {
        return "unknown-client";
    }
    // For example, "  My Client\n" gives "my client".
    return Unicode::lowercased(core);
}

MCPClientConnectionRecord MCPClientConnectionRecord::fromJSON(const JSONValue& json) {
    const JSONValue::Object& object = JSONDecoding::object(json, "connectedClients");
    std::string storedKey = JSONDecoding::requiredString(object, "normalizedKey");
    MCPClientConnectionRecord record(
        JSONDecoding::requiredString(object, "clientName"),
        JSONDecoding::optionalString(object, "clientVersion"),
        mcpTransportKindFromJSON(JSONDecoding::requiredMember(object, "transport"), "transport"),
        JSONDecoding::requiredDate(object, "firstConnectedAt"),
        JSONDecoding::requiredDate(object, "lastSeenAt"),
        JSONDecoding::requiredInteger(object, "toolCallCount"));
    // Replaces the key the constructor has just derived from clientName, so the identity holds
    // even where the stored name would now normalize differently.
    record.normalizedKey = std::move(storedKey);
    return record;
}

JSONValue MCPClientConnectionRecord::toJSON() const {
    JSONValue::Object object;
    object.emplace("normalizedKey", normalizedKey);
    object.emplace("clientName", clientName);
    if (clientVersion) {
        object.emplace("clientVersion", *clientVersion);
    }
    // The qualifier is needed: inside this member function a plain toJSON would find the member,
    // which takes no argument.
    object.emplace("transport", morvane::toJSON(transport));
    object.emplace("firstConnectedAt", ISO8601::format(firstConnectedAt));
    object.emplace("lastSeenAt", ISO8601::format(lastSeenAt));
    object.emplace("toolCallCount", static_cast<long long>(toolCallCount));
    return JSONValue(std::move(object));
}

} // namespace morvane

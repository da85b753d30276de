#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <optional>
#include <string_view>

namespace morvane {

// The kind of a journaled change. The raw value of each case is its name.
enum class MCPActivityAction {
    connected, // never recorded by the server: a handshake updates the client record only
    createdScript,
    updatedScript,
    editedScript,
    duplicatedScript,
    movedScript,
    pinnedScript,
    trashedScript,
    restoredScript,
    revertedScript, // never recorded by the server
    createdFolder,
    renamedFolder,
    deletedFolder,
    openedScript, // the one action that changes nothing in the library
};

std::string_view rawValue(MCPActivityAction action) noexcept;
// The case whose raw value is `raw` exactly; absent for any other text.
std::optional<MCPActivityAction> mcpActivityActionFromRawValue(std::string_view raw) noexcept;

// The words shown between the client's name and the target's title ("moved to Trash").
std::string_view verbPhrase(MCPActivityAction action) noexcept;

// Stored as its raw string.
JSONValue toJSON(MCPActivityAction action);
// Reads the member `key` strictly: anything but one of the raw strings throws JSONDecodingError.
MCPActivityAction mcpActivityActionFromJSON(const JSONValue& value, std::string_view key);

} // namespace morvane

// The folder tools: create_folder, rename_folder and delete_folder. Their journal entries name no script and
// carry no pre-edit document. Deleting a folder never deletes a script: its scripts become unfiled.

#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace morvane {

namespace {

// The argument trimmed; empty when it is absent or no string.
std::string_view trimmedText(const JSONValue::Object& arguments, std::string_view key) noexcept {
    const std::string* text = ToolArguments::text(arguments, key);
    return text != nullptr ? Unicode::trimmed(*text) : std::string_view();
}

// The folder change of a tool: no script id, no pre-edit document, and so neither a script id nor a snapshot
// id in the library-changed notification.
JournaledChange folderChange(MCPActivityAction action, std::string targetTitle,
                             std::optional<std::string> detail = std::nullopt) {
    return JournaledChange{action, std::nullopt, std::move(targetTitle), std::move(detail), std::nullopt};
}

struct RenamedFolder {
    UUID id;
    std::string oldName;
    std::string name;
};

struct DeletedFolder {
    std::string name;
    std::int64_t unfiledScriptCount = 0;
};

} // namespace

ToolOutcome MorvaneMCPHandler::toolCreateFolder(const JSONValue::Object& arguments,
                                                const std::string& clientName, MCPTransportKind transport) {
    const std::string name(trimmedText(arguments, "name"));
    if (name.empty()) {
        throw MCPToolError("Missing required parameter: name");
    }
    // Stored as given (trimmed), without validation; blank means the default.
    const std::string_view symbol = trimmedText(arguments, "symbol");
    const std::string_view accentHex = trimmedText(arguments, "accent_hex");

    ScriptFolder folder = writeSequence().commit(
        [&](PersistedLibrary& library) {
            if (const ScriptFolder* existing = findFolder(name, library)) {
                throw MCPToolError("A folder named \"" + existing->name +
                                   "\" already exists (id: " + existing->id.uuidString() + ").");
            }
            const Clock::TimePoint now = clock_->now();
            ScriptFolder created(UUID::random(), name,
                                 std::string(symbol.empty() ? ScriptFolder::defaultSymbol : symbol),
                                 std::string(accentHex.empty() ? ScriptFolder::defaultAccentHex : accentHex),
                                 static_cast<std::int64_t>(library.folders.size()), now, now);
            library.folders.push_back(created);
            return CommittedChange<ScriptFolder>{folderChange(MCPActivityAction::createdFolder, created.name),
                                                 std::move(created)};
        },
        clientName, transport);
    return ToolOutcome::fromResult(JSONValue::object({
        {"id", folder.id.uuidString()},
        {"name", folder.name},
        {"symbol", folder.symbol},
        {"accent_hex", folder.accentHex},
        {"sort_order", static_cast<long long>(folder.sortOrder)},
    }));
}

ToolOutcome MorvaneMCPHandler::toolRenameFolder(const JSONValue::Object& arguments,
                                                const std::string& clientName, MCPTransportKind transport) {
    const std::string newName(trimmedText(arguments, "new_name"));
    if (newName.empty()) {
        throw MCPToolError("Missing required parameter: new_name");
    }

    RenamedFolder renamed = writeSequence().commit(
        [&](PersistedLibrary& library) {
            const UUID id = resolveFolder(arguments, library).id;
            auto folder = std::find_if(library.folders.begin(), library.folders.end(),
                                       [&](const ScriptFolder& candidate) { return candidate.id == id; });
            if (folder == library.folders.end()) {
                throw MCPToolError("Folder not found.");
            }
            // Only the name changes: updatedAt stays, and another folder may carry the same name.
            RenamedFolder result{id, std::move(folder->name), newName};
            folder->name = newName;
            return CommittedChange<RenamedFolder>{
                folderChange(MCPActivityAction::renamedFolder, newName, "from \"" + result.oldName + "\""),
                std::move(result)};
        },
        clientName, transport);
    return ToolOutcome::fromResult(JSONValue::object({
        {"id", renamed.id.uuidString()},
        {"old_name", renamed.oldName},
        {"name", renamed.name},
    }));
}

ToolOutcome MorvaneMCPHandler::toolDeleteFolder(const JSONValue::Object& arguments,
                                                const std::string& clientName, MCPTransportKind transport) {
    DeletedFolder deleted = writeSequence().commit(
        [&](PersistedLibrary& library) {
            const ScriptFolder folder = resolveFolder(arguments, library);
            // The other folders keep their order and their sort orders.
            std::erase_if(library.folders,
                          [&](const ScriptFolder& candidate) { return candidate.id == folder.id; });
            // Every script of the folder, in Recently Deleted or not, becomes unfiled and is otherwise left
            // as it was.
            DeletedFolder result{folder.name, 0};
            for (ScriptDocument& script : library.scripts) {
                if (script.folderID == folder.id) {
                    script.folderID.reset();
                    ++result.unfiledScriptCount;
                }
            }
            std::string detail = std::to_string(result.unfiledScriptCount) + " scripts kept in All Scripts";
            return CommittedChange<DeletedFolder>{
                folderChange(MCPActivityAction::deletedFolder, folder.name, std::move(detail)),
                std::move(result)};
        },
        clientName, transport);
    return ToolOutcome::fromResult(JSONValue::object({
        {"deleted_folder", deleted.name},
        {"unfiled_script_count", static_cast<long long>(deleted.unfiledScriptCount)},
        {"message", "Folder removed. All " + std::to_string(deleted.unfiledScriptCount) +
                        " script(s) remain safe in All Scripts."},
    }));
}

} // namespace morvane

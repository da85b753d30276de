/*
 * Turns the loosely typed arguments of a tool call into a particular script, folder or folder id.
 * An id given as non-blank text takes precedence over a title or name, and failures are thrown as
 * MCPToolError with a message meant for the caller. Scripts and folders are handed back as copies,
 * while findFolder returns a pointer into the library it was given. Only resolveOptionalFolderID
 * can change that library, by adding a folder, and it does not save the change.
 */
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

namespace {

// The member `key`, or `alias` when the arguments have no key `key` at all (a key of the wrong
// type does not fall back to the alias).
const JSONValue* memberOrAlias(const JSONValue::Object& arguments, std::string_view key,
                               std::string_view alias) {
    // Presence decides, not usability: with script_id set to the number 5 and a valid id beside
    // it, the number is returned and the alias is not tried.
    if (const JSONValue* value = ToolArguments::value(arguments, key)) {
        return value;
    }
    return ToolArguments::value(arguments, alias);
}

// The text of a string member, trimmed; empty when the value is absent, not a string or blank.
std::string_view trimmedText(const JSONValue* value) noexcept {
    // Folding absent, wrongly typed and blank values into one empty view lets callers test a
    // single condition. The view points into the JSON value and must not outlive the arguments.
    const std::string* text = value != nullptr ? value->stringValue() : nullptr;
    return text != nullptr ? Unicode::trimmed(*text) : std::string_view();
}

// "none" and "unfiled" (in any case) name no folder.
bool namesNoFolder(std::string_view text) {
    std::string lower = Unicode::lowercased(text);
    return lower == "none" || lower == "unfiled";
}

std::string inQuotes(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

// The pointer refers to an element of the library, so it is good only while that library exists
// and its folder list is unchanged.
const ScriptFolder* folderWithID(const PersistedLibrary& library, const UUID& id) noexcept {
    for (const ScriptFolder& folder : library.folders) {
        if (folder.id == id) {
            return &folder;
        }
    }
    return nullptr;
}

// The folder id named by a trimmed "folder_id" text: fails when it is no UUID or no folder has it.
UUID existingFolderID(std::string_view idText, const PersistedLibrary& library) {
    std::optional<UUID> id = UUID::fromString(idText);
    if (!id) {
        throw MCPToolError("Invalid folder_id UUID: " + std::string(idText));
    }
    // A well-formed id is not enough: a script must not be assigned to a folder that does not
    // exist. This is stricter than the list filter, which accepts an unknown id.
    if (folderWithID(library, *id) == nullptr) {
        throw MCPToolError("No folder found with id " + std::string(idText) + ".");
    }
    return *id;
}

} // namespace

// When an id is given, a title sent with it is not compared. An id that fails is an error as well,
// and does not lead to a search by title.
ScriptDocument MorvaneMCPHandler::resolveScript(const JSONValue::Object& arguments,
                                                const PersistedLibrary& library, bool allowTrashed) {
    if (std::string_view idText = trimmedText(memberOrAlias(arguments, "script_id", "id")); !idText.empty()) {
        std::optional<UUID> id = UUID::fromString(idText);
        if (!id) {
            throw MCPToolError("Invalid script_id UUID: " + std::string(idText));
        }
        for (const ScriptDocument& script : library.scripts) {
            if (script.id != *id) {
                continue;
            }
            // An exact id hit in the trash gets its own message, so the caller learns that the
            // script exists and how to get it back. The title search below just skips such
            // scripts.
            if (!allowTrashed && script.isTrashed()) {
                throw MCPToolError("Script " + inQuotes(script.displayTitle()) +
                                   " is in Recently Deleted. Call restore_script first.");
            }
            return script;
        }
        throw MCPToolError("No script found with id " + std::string(idText) + ".");
    }

    std::string_view titleText = trimmedText(ToolArguments::value(arguments, "title"));
    if (titleText.empty()) {
        throw MCPToolError("Provide script_id (preferred) or an exact title to identify the script.");
    }
    std::vector<const ScriptDocument*> candidates;
    for (const ScriptDocument& script : library.scripts) {
        if (!allowTrashed && script.isTrashed()) {
            continue;
        }
        // Either the stored title or the displayed one may match. Both are tested in one
        // condition, so a script that matches twice is listed once and does not look ambiguous.
        if (Unicode::caseInsensitiveEqual(script.title, titleText) ||
            Unicode::caseInsensitiveEqual(script.displayTitle(), titleText)) {
            candidates.push_back(&script);
        }
    }
    // A title is accepted only when it is unique. Two scripts with the same title lead to the
    // error below, rather than to a silent choice of the first.
    if (candidates.size() == 1) {
        return *candidates.front();
    }
    if (candidates.empty()) {
        throw MCPToolError("No script found with title " + inQuotes(titleText) + ".");
    }
    std::string message =
        "Multiple scripts match title " + inQuotes(titleText) + ". Specify script_id instead: ";
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (index > 0) {
            message += ", ";
        }
        // Listing the ids lets the caller repeat the call with script_id without another lookup.
        message += candidates[index]->id.uuidString();
    }
    throw MCPToolError(message);
}

// The name is compared as given, so trimming is up to the caller. If several folders have equal
// names apart from case, the first in library order wins.
const ScriptFolder* MorvaneMCPHandler::findFolder(std::string_view name, const PersistedLibrary& library) {
    for (const ScriptFolder& folder : library.folders) {
        if (Unicode::caseInsensitiveEqual(folder.name, name)) {
            return &folder;
        }
    }
    return nullptr;
}

// Always yields an existing folder or throws. The words "none" and "unfiled" have no special
// meaning here, unlike in resolveOptionalFolderID.
ScriptFolder MorvaneMCPHandler::resolveFolder(const JSONValue::Object& arguments,
                                              const PersistedLibrary& library) {
    if (std::string_view idText = trimmedText(memberOrAlias(arguments, "folder_id", "id")); !idText.empty()) {
        std::optional<UUID> id = UUID::fromString(idText);
        if (!id) {
            throw MCPToolError("Invalid folder_id UUID: " + std::string(idText));
        }
        if (const ScriptFolder* folder = folderWithID(library, *id)) {
            return *folder;
        }
        throw MCPToolError("No folder found with id " + std::string(idText) + ".");
    }
    if (std::string_view nameText = trimmedText(memberOrAlias(arguments, "folder_name", "name"));
        !nameText.empty()) {
        if (const ScriptFolder* folder = findFolder(nameText, library)) {
            return *folder;
        }
        throw MCPToolError("No folder found named " + inQuotes(nameText) + ".");
    }
    throw MCPToolError("Provide folder_id or folder_name.");
}

// An empty result means unfiled, whether the caller asked for that or named no folder at all. The
// library is taken by mutable reference because a missing folder may be added to it; keeping that
// addition is the caller's task.
std::optional<UUID> MorvaneMCPHandler::resolveOptionalFolderID(const JSONValue::Object& arguments,
                                                               PersistedLibrary& library,
                                                               bool createIfMissing) const {
    if (const JSONValue* folderID = ToolArguments::value(arguments, "folder_id")) {
        if (const std::string* text = folderID->stringValue()) {
            std::string_view idText = Unicode::trimmed(*text);
            // Blank text, "none" and "unfiled" are a decision for no folder, so folder_name is not
            // consulted after them.
            if (idText.empty() || namesNoFolder(idText)) {
                return std::nullopt;
            }
            return existingFolderID(idText, library);
        }
        // An explicit null also means unfiled and ends the search, whereas a number or another
        // type goes on to folder_name.
        if (folderID->isNull()) {
            return std::nullopt;
        }
        // Any other type: as if "folder_id" were not there.
    }

    const std::string* nameValue = ToolArguments::text(arguments, "folder_name");
    if (nameValue == nullptr) {
        return std::nullopt; // no key, null or another type: unfiled
    }
    std::string_view nameText = Unicode::trimmed(*nameValue);
    if (nameText.empty() || namesNoFolder(nameText)) {
        return std::nullopt;
    }
    if (const ScriptFolder* folder = findFolder(nameText, library)) {
        return folder->id;
    }
    // Checked before anything is added, so a refused call leaves the library as it was.
    if (!createIfMissing) {
        throw MCPToolError("No folder named " + inQuotes(nameText) +
                           ". Pass create_folder_if_missing: true or call create_folder first.");
    }
    // Read once, so that both time stamps of the new folder are equal.
    const Clock::TimePoint now = clock().now();
    // The size is taken before the insertion, so with three folders present the new one gets sort
    // order 3. Do not keep a pointer from findFolder across this step, as a growing list may move
    // its elements.
    ScriptFolder& created = library.folders.emplace_back(
        UUID::random(), std::string(nameText), std::string(ScriptFolder::defaultSymbol),
        std::string(ScriptFolder::defaultAccentHex), static_cast<std::int64_t>(library.folders.size()), now,
        now);
    return created.id;
}

} // namespace morvane

// The script write tools: create_script, update_script, duplicate_script, move_script, pin_script,
// trash_script, restore_script and open_script. Every one but open_script changes the library through the
// write sequence; none ever removes a script from the library.

#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "MorvaneMCP/Handler/detail/ToolArguments.h"

#include <algorithm>
#include <string>
#include <utility>

namespace morvane {

namespace {

constexpr std::string_view unfiledLabel = "All Scripts (Unfiled)";

// The journal detail of a script whose body was written: its spoken-word count.
std::string wordCountDetail(std::string_view body) {
    return std::to_string(ScriptParser::count(body).spokenWordCount) + " words";
}

std::string textOrEmpty(const JSONValue::Object& arguments, std::string_view key) {
    const std::string* value = ToolArguments::text(arguments, key);
    return value != nullptr ? *value : std::string();
}

// Whether the arguments name a destination folder at all, whatever the value: a present key that resolves to
// nothing means unfiled, an absent one leaves the folder alone.
bool namesFolder(const JSONValue::Object& arguments) noexcept {
    return ToolArguments::contains(arguments, "folder_id") ||
           ToolArguments::contains(arguments, "folder_name");
}

} // namespace

WriteSequence MorvaneMCPHandler::writeSequence() const noexcept {
    return WriteSequence(repository_, activityStore_, *notificationCenter_, postNotifications_);
}

ToolOutcome MorvaneMCPHandler::toolCreateScript(const JSONValue::Object& arguments,
                                                const std::string& clientName, MCPTransportKind transport) {
    // Neither title nor body is required: a script without them is "Untitled Script".
    std::string title = textOrEmpty(arguments, "title");
    std::string body = textOrEmpty(arguments, "body");
    const std::int64_t targetWPM = ToolArguments::targetWPM(arguments).value_or(ToolArguments::defaultWPM);
    const bool pinned = ToolArguments::flag(arguments, "pinned");
    const bool openInMorvane = ToolArguments::flag(arguments, "open_in_morvane");
    const bool createFolderIfMissing = ToolArguments::flag(arguments, "create_folder_if_missing");

    ChangedScript created = writeSequence().commit(
        [&](PersistedLibrary& library) {
            std::optional<UUID> folderID = resolveOptionalFolderID(arguments, library, createFolderIfMissing);
            const Clock::TimePoint now = clock_->now();
            ScriptDocument script(UUID::random(), std::move(title), std::move(body), folderID, pinned, now,
                                  now, std::nullopt, targetWPM);
            library.scripts.insert(library.scripts.begin(), script);
            return WriteSequence::scriptChange(MCPActivityAction::createdScript, script, library,
                                               wordCountDetail(script.body), std::nullopt, openInMorvane);
        },
        clientName, transport);
    return ToolOutcome::fromResult(
        ScriptViews::scriptDetailJSON(created.script, created.folderNames, repository_));
}

ToolOutcome MorvaneMCPHandler::toolUpdateScript(const JSONValue::Object& arguments,
                                                const std::string& clientName, MCPTransportKind transport) {
    const std::string* title = ToolArguments::text(arguments, "title");
    const std::string* body = ToolArguments::text(arguments, "body");
    const std::optional<std::int64_t> targetWPM = ToolArguments::targetWPM(arguments);
    const std::optional<bool> pinned = ToolArguments::boolean(arguments, "pinned");
    const bool changesFolder = namesFolder(arguments);
    const bool createFolderIfMissing = ToolArguments::flag(arguments, "create_folder_if_missing");
    const bool openInMorvane = ToolArguments::flag(arguments, "open_in_morvane");

    ChangedScript updated = writeSequence().changeScript(
        MCPActivityAction::updatedScript,
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, false).id; },
        [&](ScriptDocument& script, PersistedLibrary& library) -> std::optional<std::string> {
            // A "title" that named the script also becomes its title, exactly as sent.
            if (title != nullptr) {
                script.title = *title;
            }
            if (body != nullptr) {
                script.body = *body;
            }
            if (targetWPM) {
                script.targetWPM = *targetWPM;
            }
            if (pinned) {
                script.isPinned = *pinned;
            }
            if (changesFolder) {
                script.folderID = resolveOptionalFolderID(arguments, library, createFolderIfMissing);
            }
            script.updatedAt = clock_->now(); // also when no field was given
            return wordCountDetail(script.body);
        },
        clientName, transport, openInMorvane);
    return ToolOutcome::fromResult(
        ScriptViews::scriptDetailJSON(updated.script, updated.folderNames, repository_));
}

ToolOutcome MorvaneMCPHandler::toolDuplicateScript(const JSONValue::Object& arguments,
                                                   const std::string& clientName,
                                                   MCPTransportKind transport) {
    std::optional<std::string> newTitle;
    if (const std::string* text = ToolArguments::text(arguments, "new_title")) {
        if (std::string_view trimmed = Unicode::trimmed(*text); !trimmed.empty()) {
            newTitle = std::string(trimmed);
        }
    }
    const bool choosesFolder = namesFolder(arguments);

    ChangedScript copy = writeSequence().commit(
        [&](PersistedLibrary& library) {
            const ScriptDocument source = resolveScript(arguments, library, true);
            // This tool never creates a folder.
            std::optional<UUID> folderID =
                choosesFolder ? resolveOptionalFolderID(arguments, library, false) : source.folderID;
            const Clock::TimePoint now = clock_->now();
            // The copy of a script in Recently Deleted is active, and a copy is never pinned.
            ScriptDocument script(UUID::random(), newTitle ? *newTitle : source.displayTitle() + " Copy",
                                  source.body, folderID, false, now, now, std::nullopt, source.targetWPM);
            library.scripts.insert(library.scripts.begin(), script);
            return WriteSequence::scriptChange(MCPActivityAction::duplicatedScript, script, library,
                                               std::nullopt, std::nullopt);
        },
        clientName, transport);
    return ToolOutcome::fromResult(ScriptViews::scriptDetailJSON(copy.script, copy.folderNames, repository_));
}

ToolOutcome MorvaneMCPHandler::toolMoveScript(const JSONValue::Object& arguments,
                                              const std::string& clientName, MCPTransportKind transport) {
    const bool createFolderIfMissing = ToolArguments::flag(arguments, "create_folder_if_missing");

    ChangedScript moved = writeSequence().changeScript(
        MCPActivityAction::movedScript,
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, true).id; },
        [&](ScriptDocument& script, PersistedLibrary& library) -> std::optional<std::string> {
            // Without any folder argument the destination is unfiled.
            script.folderID = resolveOptionalFolderID(arguments, library, createFolderIfMissing);
            script.deletedAt.reset(); // moving also brings a script back from Recently Deleted
            script.updatedAt = clock_->now();
            if (!script.folderID) {
                return "to " + std::string(unfiledLabel);
            }
            // The name the folder-name map holds: the first folder with that id.
            auto folder =
                std::find_if(library.folders.begin(), library.folders.end(),
                             [&](const ScriptFolder& candidate) { return candidate.id == *script.folderID; });
            return "to " + (folder != library.folders.end() ? folder->name : std::string());
        },
        clientName, transport);
    return ToolOutcome::fromResult(ScriptViews::scriptSummaryJSON(moved.script, moved.folderNames));
}

ToolOutcome MorvaneMCPHandler::toolPinScript(const JSONValue::Object& arguments,
                                             const std::string& clientName, MCPTransportKind transport) {
    // Absent, or of another type than a boolean: the pin is toggled.
    const std::optional<bool> pinned = ToolArguments::boolean(arguments, "pinned");

    ChangedScript changed = writeSequence().changeScript(
        MCPActivityAction::pinnedScript,
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, false).id; },
        [&](ScriptDocument& script, PersistedLibrary&) -> std::optional<std::string> {
            script.isPinned = pinned.value_or(!script.isPinned);
            script.updatedAt = clock_->now(); // also when the state does not change
            return script.isPinned ? "pinned" : "unpinned";
        },
        clientName, transport);
    return ToolOutcome::fromResult(ScriptViews::scriptSummaryJSON(changed.script, changed.folderNames));
}

ToolOutcome MorvaneMCPHandler::toolTrashScript(const JSONValue::Object& arguments,
                                               const std::string& clientName, MCPTransportKind transport) {
    ChangedScript trashed = writeSequence().changeScript(
        MCPActivityAction::trashedScript,
        // A script already in Recently Deleted is refused with the message to restore it first.
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, false).id; },
        [&](ScriptDocument& script, PersistedLibrary&) -> std::optional<std::string> {
            script.deletedAt = clock_->now();
            script.isPinned = false; // updatedAt stays: trashing is no edit
            return "recoverable in Recently Deleted";
        },
        clientName, transport);
    return ToolOutcome::fromResult(JSONValue::object({
        {"id", trashed.script.id.uuidString()},
        {"title", trashed.script.displayTitle()},
        {"is_trashed", true},
        {"message",
         "Moved to Recently Deleted. You can restore it anytime with restore_script or inside Morvane."},
    }));
}

ToolOutcome MorvaneMCPHandler::toolRestoreScript(const JSONValue::Object& arguments,
                                                 const std::string& clientName, MCPTransportKind transport) {
    ChangedScript restored = writeSequence().changeScript(
        MCPActivityAction::restoredScript,
        [&](const PersistedLibrary& library) { return resolveScript(arguments, library, true).id; },
        [&](ScriptDocument& script, PersistedLibrary&) -> std::optional<std::string> {
            // An active script is accepted too and changed the same way.
            script.deletedAt.reset();
            script.updatedAt = clock_->now();
            return std::nullopt;
        },
        clientName, transport);
    return ToolOutcome::fromResult(ScriptViews::scriptSummaryJSON(restored.script, restored.folderNames));
}

ToolOutcome MorvaneMCPHandler::toolOpenScript(const JSONValue::Object& arguments,
                                              const std::string& clientName, MCPTransportKind transport) {
    // Only a read: the library is neither locked for writing nor written, so no library-changed notification
    // follows; the selection request is the whole effect.
    const PersistedLibrary library = loadLibrary();
    const ScriptDocument script = resolveScript(arguments, library, true);
    JournaledChange opened{MCPActivityAction::openedScript, script.id,    script.displayTitle(),
                           "selected in workspace",         std::nullopt,
                           /*postsLibraryDidChange=*/false,
                           /*requestsSelection=*/true};
    writeSequence().announce(opened, clientName, transport);
    return ToolOutcome::fromResult(JSONValue::object({
        {"id", script.id.uuidString()},
        {"title", opened.targetTitle},
        {"opened_in_workspace", true},
        {"note", "Sent selection request to Morvane workspace (does not start the teleprompter overlay)."},
    }));
}

} // namespace morvane

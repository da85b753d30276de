/*
 * Builds the record of a script change inside the change step, then turns that record into a
 * journal entry and notifications once the step is committed. storedScript and scriptChange work
 * on the library being changed; announce runs afterwards and reads only the JournaledChange, not
 * the changed library.
 */
#include "MorvaneMCP/Handler/WriteSequence.h"

#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Platform/ProcessIdentity.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/ScriptViews.h"

#include <algorithm>
#include <cstdint>

namespace morvane {

// The pre-edit document is lent to the journal as a pointer into `change`, or null when there is
// none.
std::optional<UUID> WriteSequence::announce(const JournaledChange& change, std::string_view clientName,
                                            MCPTransportKind transport) const {
    // The journal posts its own activity notification before returning, so it reaches other
    // processes ahead of the library-changed notification.
    std::optional<UUID> snapshotID = journal_->recordMutation(
        clientName, transport, change.action, change.scriptID, change.targetTitle, change.detail,
        change.previousDocument ? &*change.previousDocument : nullptr, postNotifications_);
    if (!postNotifications_) {
        return snapshotID;
    }
    const std::filesystem::path& storageDirectory = repository_->storageDirectory();
    if (change.postsLibraryDidChange) {
        MorvaneIPCNotification::postLibraryDidChange(
            storageDirectory, ProcessIdentity::current(), std::string(clientName), change.scriptID,
            std::string(rawValue(change.action)), snapshotID, *notificationCenter_);
    }
    // A folder change has no scriptID, so a selection asked for there is skipped.
    if (change.requestsSelection && change.scriptID) {
        MorvaneIPCNotification::postSelectScript(*change.scriptID, storageDirectory, *notificationCenter_);
    }
    return snapshotID;
}

// The reference points into library.scripts, so an edit that adds or removes scripts may
// invalidate it.
ScriptDocument& WriteSequence::storedScript(PersistedLibrary& library, const UUID& id) {
    auto found = std::find_if(library.scripts.begin(), library.scripts.end(),
                              [&](const ScriptDocument& script) { return script.id == id; });
    if (found == library.scripts.end()) {
        throw MCPToolError("Script not found.");
    }
    return *found;
}

CommittedChange<ChangedScript>
WriteSequence::scriptChange(MCPActivityAction action, const ScriptDocument& script,
                            const PersistedLibrary& library, std::optional<std::string> detail,
                            std::optional<ScriptDocument> previousDocument, bool requestsSelection) {
    // displayTitle() is read after the edit, so a renamed script is journaled under its new title.
    JournaledChange journal{action,
                            script.id,
                            script.displayTitle(),
                            std::move(detail),
                            std::move(previousDocument),
                            /*postsLibraryDidChange=*/true,
                            requestsSelection};
    // Script and folder names are copied, because the payload outlives the locked library.
    return {std::move(journal), ChangedScript{script, ScriptViews::folderNameMap(library)}};
}

} // namespace morvane

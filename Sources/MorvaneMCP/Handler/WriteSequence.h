#pragma once

#include "MorvaneCore/Models/MCPActivityAction.h"
#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/MCPActivityStore.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneMCP/Handler/ScriptViews.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

// What a change tells the journal and the other processes once the library holds it.
struct JournaledChange {
    MCPActivityAction action;
    std::optional<UUID> scriptID; // the script concerned; absent for folder changes
    std::string targetTitle;      // the script's display title or the folder's name after the change
    std::optional<std::string> detail;
    // The script as it was before the change; journaled as a snapshot for one-click undo.
    std::optional<ScriptDocument> previousDocument;
    // Whether "com.local.morvane.libraryDidChange" is posted; false only for a change that
    // writes nothing to the library.
    bool postsLibraryDidChange = true;
    // Whether "com.local.morvane.selectScriptRequest" is posted for `scriptID` last.
    bool requestsSelection = false;
};

// What a change step hands out: the journal's part and the records the tool's result is built
// from once every lock is released.
template <class Payload> struct CommittedChange {
    JournaledChange journal;
    Payload payload;
};

// The payload of a change to one script: the script as changed and the folder-name map of the
// library as changed.
struct ChangedScript {
    ScriptDocument script;
    ScriptViews::FolderNameMap folderNames;
};

// The sequence every changing tool follows once its arguments have been read and checked:
//
// 1. the change step runs inside ScriptLibraryRepository::mutate, under the library's exclusive
//    lock; when it throws, or the library cannot be written, nothing is written, journaled or
//    posted and the error is the tool's;
// 2. the journal records the change (taking its own lock, after the library's was released), with
//    a snapshot of the pre-edit document, and posts its activity notification;
// 3. the library-changed notification follows, then the select request where one was asked for.
//
// So other processes see the new library file and mirrors, then the journal's notification,
// then the library-changed notification, then the select request. A journal that cannot be
// written never fails the change. Nothing is posted at all when notifications are off (the
// journal is still written).
class WriteSequence {
public:
    // Everything is borrowed and must outlive the sequence.
    WriteSequence(const ScriptLibraryRepository& repository, const MCPActivityStore& journal,
                  NotificationCenter& notificationCenter, bool postNotifications) noexcept
        : repository_(&repository), journal_(&journal), notificationCenter_(&notificationCenter),
          postNotifications_(postNotifications) {}

    // Runs `step(PersistedLibrary&) -> CommittedChange<Payload>` as one change of the library,
    // announces it, and returns the payload.
    template <class Step>
    auto commit(Step&& step, std::string_view clientName, MCPTransportKind transport) const {
        auto change = repository_->mutate(std::forward<Step>(step));
        announce(change.journal, clientName, transport);
        return std::move(change.payload);
    }

    // The change of one script already in the library, journaled with its pre-edit document:
    // `target(PersistedLibrary&) -> UUID` names the script (a lookup that may fail), which is
    // then found by id (storedScript) and copied; `edit(ScriptDocument&, PersistedLibrary&) ->
    // std::optional<std::string>` changes it in place and returns the journal detail.
    template <class Target, class Edit>
    ChangedScript changeScript(MCPActivityAction action, Target&& target, Edit&& edit,
                               std::string_view clientName, MCPTransportKind transport,
                               bool requestsSelection = false) const {
        return commit(
            [&](PersistedLibrary& library) {
                ScriptDocument& script = storedScript(library, target(library));
                ScriptDocument previous = script;
                std::optional<std::string> detail = edit(script, library);
                return scriptChange(action, script, library, std::move(detail), std::move(previous),
                                    requestsSelection);
            },
            clientName, transport);
    }

    // Journals `change` for the client and posts its notifications (steps 2 and 3 above).
    // Returns the id of the snapshot the journal stored, if any.
    std::optional<UUID> announce(const JournaledChange& change, std::string_view clientName,
                                 MCPTransportKind transport) const;

    // The first script of `library` with this id: the record a change step edits in place.
    // Throws MCPToolError "Script not found." when there is none.
    static ScriptDocument& storedScript(PersistedLibrary& library, const UUID& id);

    // The change of `script` as a change step hands it out: journaled under the script's id and
    // its display title as changed, with the folder names of `library` as changed.
    static CommittedChange<ChangedScript> scriptChange(MCPActivityAction action, const ScriptDocument& script,
                                                       const PersistedLibrary& library,
                                                       std::optional<std::string> detail,
                                                       std::optional<ScriptDocument> previousDocument,
                                                       bool requestsSelection = false);

private:
    const ScriptLibraryRepository* repository_;
    const MCPActivityStore* journal_;
    NotificationCenter* notificationCenter_;
    bool postNotifications_;
};

} // namespace morvane

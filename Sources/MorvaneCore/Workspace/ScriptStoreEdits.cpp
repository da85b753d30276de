/*
 * Changes the library in memory and then writes it out. A rename, move, pin, trash or restore
 * looks its record up by id, changes the observable fields in place, and returns without a save
 * when the id is unknown; permanentlyDeleteScript and deleteFolder record their tombstone either
 * way. Edits end in saveImmediately, except that updateScript can hand over to
 * scheduleDebouncedSave. A save may merge in another process's records and reassign the fields, so
 * an index found before it must not be used after it.
 */
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Workspace/ScriptStore.h"

#include <algorithm>

namespace morvane {

namespace {

// Must lie inside the range below: createScript stores it without the clamp that updateScript
// applies.
constexpr std::int64_t defaultTargetWPM = 145;
constexpr std::int64_t slowestTargetWPM = 60;
// std::clamp needs this to be no smaller than slowestTargetWPM; otherwise its behaviour is
// undefined.
constexpr std::int64_t fastestTargetWPM = 260;
constexpr std::string_view newFolderName = "New Folder";

// A failed search gives records.size(), so callers test for that value before they index. With
// duplicate ids the first record wins: ids A, B, B give 1 for B and 3 for an unknown id.
template <class Record> std::size_t indexOfID(const std::vector<Record>& records, UUID id) noexcept {
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
    return static_cast<std::size_t>(found - records.begin());
}

} // namespace

std::size_t ScriptStore::indexOfScript(UUID id) const noexcept {
    return indexOfID(scripts_.peek(), id);
}

std::size_t ScriptStore::indexOfFolder(UUID id) const noexcept {
    return indexOfID(folders_.peek(), id);
}

ScriptDocument ScriptStore::createScript(std::optional<UUID> folderID, std::string title, std::string body) {
    const TimePoint time = now();
    ScriptDocument script(UUID::random(), std::move(title), std::move(body), folderID, false, time, time,
                          std::nullopt, defaultTargetWPM);
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts.insert(scripts.begin(), script); });
    saveImmediately();
    // This is the copy made before the save, so whatever a merge changed in the stored record does
    // not show in it.
    return script;
}

void ScriptStore::updateScript(UUID id, std::optional<std::string> title, std::optional<std::string> body,
                               std::optional<std::int64_t> targetWPM, bool debounced) {
    const std::size_t index = indexOfScript(id);
    if (index == scripts_.peek().size()) {
        return;
    }
    bool changed = false;
    // Compares by canonical equivalence, so an é given as one code point equals a stored e plus
    // combining accent: the stored spelling stays, and this text alone causes no new update time
    // and no save. An absent text leaves its member alone.
    const auto setText = [&](std::optional<std::string>& text, std::string ScriptDocument::*member) {
        if (text && !Unicode::canonicallyEqual(*text, scripts_.peek()[index].*member)) {
            scripts_.modify(
                [&](std::vector<ScriptDocument>& scripts) { scripts[index].*member = std::move(*text); });
            changed = true;
        }
    };
    setText(title, &ScriptDocument::title);
    setText(body, &ScriptDocument::body);
    if (targetWPM) {
        // Clamped before the comparison: with 260 stored, a request for 300 becomes 260 and counts
        // as no change.
        const std::int64_t pace = std::clamp(*targetWPM, slowestTargetWPM, fastestTargetWPM);
        if (pace != scripts_.peek()[index].targetWPM) {
            scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].targetWPM = pace; });
            changed = true;
        }
    }
    if (!changed) {
        return;
    }
    // Reached once for any mix of changed title, body and pace, so one call makes one stamp and
    // asks for one save.
    const TimePoint time = now();
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].updatedAt = time; });
    if (debounced) {
        scheduleDebouncedSave(typingSaveDelayMilliseconds);
    } else {
        saveImmediately();
    }
}

void ScriptStore::togglePin(UUID id) {
    const std::size_t index = indexOfScript(id);
    if (index == scripts_.peek().size()) {
        return;
    }
    const TimePoint time = now();
    scripts_.modify(
        [&](std::vector<ScriptDocument>& scripts) { scripts[index].isPinned = !scripts[index].isPinned; });
    // A pin change counts as an update, so the script also moves up among those sorted by update
    // time.
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].updatedAt = time; });
    saveImmediately();
}

void ScriptStore::trashScript(UUID id) {
    const std::size_t index = indexOfScript(id);
    if (index == scripts_.peek().size()) {
        return;
    }
    const TimePoint time = now();
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].deletedAt = time; });
    // restoreScript does not bring the pin back. The folder id is kept, so a restored script
    // returns to its folder unless deleteFolder has unfiled it meanwhile.
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].isPinned = false; });
    saveImmediately();
}

void ScriptStore::restoreScript(UUID id) {
    const std::size_t index = indexOfScript(id);
    if (index == scripts_.peek().size()) {
        return;
    }
    const TimePoint time = now();
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].deletedAt.reset(); });
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].updatedAt = time; });
    saveImmediately();
}

void ScriptStore::permanentlyDeleteScript(UUID id) {
    const TimePoint time = now();
    // The index only tells whether there is anything to remove; erase_if then also takes out
    // duplicates behind the first match.
    if (indexOfScript(id) != scripts_.peek().size()) {
        scripts_.modify([&](std::vector<ScriptDocument>& scripts) {
            std::erase_if(scripts, [&](const ScriptDocument& script) { return script.id == id; });
        });
    }
    // A tombstone already there takes the new time; a plain insert would keep the old one.
    deletedScriptTombstones_.modify([&](Tombstones& tombstones) { tombstones.insert_or_assign(id, time); });
    saveImmediately();
}

void ScriptStore::moveScript(UUID id, std::optional<UUID> folderID) {
    const std::size_t index = indexOfScript(id);
    if (index == scripts_.peek().size()) {
        return;
    }
    const TimePoint time = now();
    // The folder id is stored as given, without a lookup in the folder list, and the pin is left
    // as it is.
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].folderID = folderID; });
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].deletedAt.reset(); });
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].updatedAt = time; });
    saveImmediately();
}

void ScriptStore::emptyTrash() {
    const TimePoint time = now();
    const std::vector<ScriptDocument>& all = scripts_.peek();
    if (std::any_of(all.begin(), all.end(),
                    [](const ScriptDocument& script) { return script.isTrashed(); })) {
        // Tombstones come first because `all` refers to the live list: once the scripts are
        // erased, their ids can no longer be read from it. With A and B trashed and C active, A
        // and B get tombstones with the same time and only C stays.
        deletedScriptTombstones_.modify([&](Tombstones& tombstones) {
            for (const ScriptDocument& script : all) {
                if (script.isTrashed()) {
                    tombstones.insert_or_assign(script.id, time);
                }
            }
        });
        scripts_.modify([](std::vector<ScriptDocument>& scripts) {
            std::erase_if(scripts, [](const ScriptDocument& script) { return script.isTrashed(); });
        });
    }
    saveImmediately();
}

ScriptFolder ScriptStore::createFolder(std::string_view name, std::string symbol) {
    const TimePoint time = now();
    const std::string_view trimmed = Unicode::trimmed(name);
    // The folder count is read before the push_back, so the first folder gets sort order 0 and a
    // fourth one gets 3.
    ScriptFolder folder(UUID::random(), std::string(trimmed.empty() ? newFolderName : trimmed),
                        std::move(symbol), std::string(ScriptFolder::defaultAccentHex),
                        static_cast<std::int64_t>(folders_.peek().size()), time, time);
    folders_.modify([&](std::vector<ScriptFolder>& folders) { folders.push_back(folder); });
    // Keeps the id of a live folder out of the tombstones.
    if (deletedFolderTombstones_.peek().contains(folder.id)) {
        deletedFolderTombstones_.modify([&](Tombstones& tombstones) { tombstones.erase(folder.id); });
    }
    saveImmediately();
    return folder;
}

void ScriptStore::renameFolder(UUID id, std::string_view name) {
    const std::size_t index = indexOfFolder(id);
    const std::string_view trimmed = Unicode::trimmed(name);
    if (index == folders_.peek().size() || trimmed.empty()) {
        return;
    }
    const TimePoint time = now();
    // `trimmed` only views the caller's text, so the folder needs a string of its own.
    folders_.modify([&](std::vector<ScriptFolder>& folders) { folders[index].name = std::string(trimmed); });
    folders_.modify([&](std::vector<ScriptFolder>& folders) { folders[index].updatedAt = time; });
    saveImmediately();
}

void ScriptStore::deleteFolder(UUID id) {
    const TimePoint time = now();
    if (indexOfFolder(id) != folders_.peek().size()) {
        folders_.modify([&](std::vector<ScriptFolder>& folders) {
            std::erase_if(folders, [&](const ScriptFolder& folder) { return folder.id == id; });
        });
    }
    deletedFolderTombstones_.modify([&](Tombstones& tombstones) { tombstones.insert_or_assign(id, time); });
    // Trashed scripts are unfiled too, so that a later restore does not bring back a reference to
    // the removed folder. This runs even when no folder matched. An unfiled script has no folder
    // id, never equals `id`, and so keeps its update time.
    for (std::size_t index = 0; index < scripts_.peek().size(); ++index) {
        if (scripts_.peek()[index].folderID == id) {
            scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].folderID.reset(); });
            scripts_.modify([&](std::vector<ScriptDocument>& scripts) { scripts[index].updatedAt = time; });
        }
    }
    saveImmediately();
}

void ScriptStore::updateSettings(const std::function<void(PrompterSettings&)>& change) {
    // The clamp follows `change`, so out-of-range values are dealt with before the save. If
    // `change` throws, or is empty and so raises std::bad_function_call, neither the clamp nor the
    // save is reached.
    settings_.modify([&](PrompterSettings& settings) {
        change(settings);
        settings.clamp();
    });
    saveImmediately();
}

std::optional<ScriptDocument> ScriptStore::revertSnapshot(const MCPScriptSnapshot& snapshot) {
    if (!snapshot.previousDocument) {
        return std::nullopt;
    }
    ScriptDocument restored = *snapshot.previousDocument;
    restored.updatedAt = now();
    const std::size_t index = indexOfScript(snapshot.scriptID);
    // The whole record is replaced, so folder, pin and deletion state go back along with the text;
    // only the update time is new. `index` was found just before, so equality with the size still
    // means that no script has the id.
    scripts_.modify([&](std::vector<ScriptDocument>& scripts) {
        if (index == scripts.size()) {
            scripts.insert(scripts.begin(), restored);
        } else {
            scripts[index] = restored;
        }
    });
    saveImmediately();
    return restored;
}

} // namespace morvane

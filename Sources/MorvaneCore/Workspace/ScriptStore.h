#pragma once

#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Models/PrompterSettings.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/MainQueue.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneCore/Workspace/Observation.h"
#include "MorvaneCore/Workspace/SidebarCollection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The application's live copy of the script library: the folders, scripts, settings and
// tombstones of one library directory, observable field by field, loaded and saved through the
// repository, saved at once after each change or 400 ms after the last keystroke, and reloaded
// when another process (the MCP server) changed the file.
//
// Neither side's work is lost: the store keeps the base, the library as the file held it after
// the store's last load, reload or write. A save that finds the file changed since then, and
// every reload, merges store, base and file record by record (LibraryMerge). A file that exists
// but does not decode is never written over: the first save moves it aside; one that cannot be
// read at all makes saves fail until it can.
//
// Confined to the thread of its main queue: every call, every observer notification and the
// delayed save run there. Owned through std::shared_ptr (create); the delayed save holds it
// weakly, and destroying the store writes a pending save at once.
class ScriptStore : public std::enable_shared_from_this<ScriptStore> {
    // Explicit, so that only create can name it: a braced {} from outside does not convert.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Tombstones = PersistedLibrary::Tombstones;

    // The pause after the last keystroke before a typed change is saved.
    static constexpr std::int64_t typingSaveDelayMilliseconds = 400;

    // Builds the repository for `storageDirectory` (absent: the default directory) and loads it.
    // With `seedSamplesIfEmpty`, a store left without scripts and folders whose directory holds no
    // "library.json", or one that loaded, is seeded with the starter library and saved. A file that
    // exists but cannot be read or decoded, or whose presence cannot be told, is never seeded over.
    // `mainQueue` runs the delayed saves; it and `clock` (the source of now, read in whole seconds)
    // must outlive the store.
    static std::shared_ptr<ScriptStore> create(std::optional<std::filesystem::path> storageDirectory,
                                               bool seedSamplesIfEmpty, MainQueue& mainQueue,
                                               const Clock& clock = Clock::system());

    ScriptStore(Passkey, std::optional<std::filesystem::path> storageDirectory, MainQueue& mainQueue,
                const Clock& clock);
    ScriptStore(const ScriptStore&) = delete;
    ScriptStore& operator=(const ScriptStore&) = delete;
    // Writes a pending delayed save first.
    ~ScriptStore();

    // --- Observable fields: reading registers the reader; assigning an equal value notifies nobody.

    const std::vector<ScriptFolder>& folders() const { return folders_.get(); }
    const std::vector<ScriptDocument>& scripts() const { return scripts_.get(); }
    const PrompterSettings& settings() const { return settings_.get(); }
    const Tombstones& deletedScriptTombstones() const { return deletedScriptTombstones_.get(); }
    const Tombstones& deletedFolderTombstones() const { return deletedFolderTombstones_.get(); }

    // Assignments neither save nor schedule a save.
    void setFolders(std::vector<ScriptFolder> folders) { folders_.set(std::move(folders)); }
    void setScripts(std::vector<ScriptDocument> scripts) { scripts_.set(std::move(scripts)); }
    void setSettings(PrompterSettings settings) { settings_.set(std::move(settings)); }
    void setDeletedScriptTombstones(Tombstones tombstones) {
        deletedScriptTombstones_.set(std::move(tombstones));
    }
    void setDeletedFolderTombstones(Tombstones tombstones) {
        deletedFolderTombstones_.set(std::move(tombstones));
    }

    const std::filesystem::path& storageDirectory() const noexcept { return storageDirectory_; }
    const ScriptLibraryRepository& repository() const noexcept { return repository_; }
    // The folder of the Markdown mirrors.
    std::filesystem::path scriptsMirrorDirectory() const { return repository_.scriptsMirrorDirectory(); }

    // --- Loading and saving. No call reports an error: failures leave the store as it was.

    // Replaces the five fields (equality-silent, in declaration order) with the stored library and
    // takes its fingerprint; a missing, unreadable or undecodable file (or lock failure) changes nothing.
    void load();
    // Cancels a pending delayed save and writes the library under the exclusive lock, merging
    // what another process wrote since the store last read or wrote the file; the merged fields
    // are assigned. A failed write changes nothing, the fingerprint included.
    void saveImmediately();
    // Restarts the wait: `saveImmediately` runs once `delayMilliseconds` have passed without
    // another call, unless a save or flush comes first.
    void scheduleDebouncedSave(std::int64_t delayMilliseconds);
    // Writes a pending delayed save now; with none pending, writes nothing.
    void flushPendingSave();
    // Unless `force`, returns false without reading when the file's fingerprint is the one the
    // store last saw. Otherwise reads the file under the shared lock, merges it with the store's
    // edits, assigns the fields that differ and returns whether any did. A pending save stays
    // pending. A missing or undecodable file returns false and changes nothing.
    bool reloadFromDiskIfNeeded(bool force);

    // --- Queries: fresh copies, nothing cached; reading registers the reader on `scripts`.

    // Scripts not in Recently Deleted, in list order.
    std::vector<ScriptDocument> activeScripts() const;
    // Active pinned scripts, newest update first.
    std::vector<ScriptDocument> pinnedScripts() const;
    // Scripts in Recently Deleted, newest deletion first.
    std::vector<ScriptDocument> trashedScripts() const;
    // The collection's scripts whose title or body contains the trimmed query (locale-aware,
    // case-insensitive; an empty query keeps all), pinned first except in Recently Deleted, then
    // newest update first. Every sort is stable.
    std::vector<ScriptDocument> scripts(const SidebarCollection& collection, std::string_view query) const;
    // The length of the collection's list, without search.
    std::int64_t count(const SidebarCollection& collection) const;
    // The first script with the id, trashed ones included; absent for an absent id.
    std::optional<ScriptDocument> script(std::optional<UUID> id) const;
    // The mirror path of the first active script with the id; absent when no active script has it.
    std::optional<std::filesystem::path> mirroredMarkdownURL(UUID id) const;

    // --- Changes. Each acts on the first record with the id and saves, unless said otherwise.

    // A new unpinned script at the front, title, body and folder id as given, pace 145.
    ScriptDocument createScript(std::optional<UUID> folderID, std::string title, std::string body);
    // A new script from a text, Markdown or RTF file (ScriptImport), as createScript makes one. Throws
    // FileError when the file cannot be read and ScriptImport::InapplicableTextEncodingError when
    // its text is in no encoding tried; then nothing changes and nothing is saved.
    ScriptDocument importFile(const std::filesystem::path& fileURL, std::optional<UUID> folderID);
    // Sets what is given and differs (pace clamped to 60...260); when anything changed, stamps
    // the update time and saves, after the typing pause when `debounced`.
    void updateScript(UUID id, std::optional<std::string> title, std::optional<std::string> body,
                      std::optional<std::int64_t> targetWPM, bool debounced);
    void togglePin(UUID id);
    // Sets the deletion time (also when already set) and unpins; the update time stays.
    void trashScript(UUID id);
    void restoreScript(UUID id);
    // Removes every script with the id and records its tombstone, whether or not one matched.
    void permanentlyDeleteScript(UUID id);
    // Files the script under `folderID` (absent: unfiled) and brings it back from Recently Deleted.
    void moveScript(UUID id, std::optional<UUID> folderID);
    // Removes every trashed script, with a tombstone each; saves even when there were none.
    void emptyTrash();
    // Appends a folder: trimmed name ("New Folder" when empty), the symbol as given, accent
    // "#D97706", sort order the previous folder count.
    ScriptFolder createFolder(std::string_view name, std::string symbol);
    // Sets the trimmed name and the update time; an empty trimmed name changes and saves nothing.
    void renameFolder(UUID id, std::string_view name);
    // Removes every folder with the id, records its tombstone and unfiles its scripts.
    void deleteFolder(UUID id);
    // `change` edits the settings in place; then they are clamped and saved.
    void updateSettings(const std::function<void(PrompterSettings&)>& change);
    // Puts the snapshot's previous document back (update time now), replacing the script with its
    // id or, when there is none, at the front; absent, with no change, without a previous document.
    std::optional<ScriptDocument> revertSnapshot(const MCPScriptSnapshot& snapshot);

private:
    enum Field : ObservationRegistrar::FieldID {
        foldersField,
        scriptsField,
        settingsField,
        deletedScriptTombstonesField,
        deletedFolderTombstonesField,
    };
    enum class LoadOutcome { loaded, missing, notLoaded };

    // Now, in whole seconds: what the file keeps.
    TimePoint now() const;
    LoadOutcome loadReportingOutcome();
    // The five fields as one library, without registering a reader.
    PersistedLibrary currentLibrary() const;
    // Assigns each field of `library` that differs from the store's; true when any did.
    bool assignChangedFields(PersistedLibrary&& library);
    // The save; `takeMergedResult` false while the store is being destroyed.
    void save(bool takeMergedResult);
    void cancelPendingSave() noexcept;
    // Finds the first script with the id among all scripts, or the end index.
    std::size_t indexOfScript(UUID id) const noexcept;
    std::size_t indexOfFolder(UUID id) const noexcept;
    // Replaces folders and scripts with the starter library; does not save.
    void seedStarterLibrary();

    ObservationRegistrar registrar_;
    ObservableField<std::vector<ScriptFolder>> folders_{registrar_, foldersField, {}};
    ObservableField<std::vector<ScriptDocument>> scripts_{registrar_, scriptsField, {}};
    ObservableField<PrompterSettings> settings_{registrar_, settingsField, PrompterSettings()};
    ObservableField<Tombstones> deletedScriptTombstones_{registrar_, deletedScriptTombstonesField, {}};
    ObservableField<Tombstones> deletedFolderTombstones_{registrar_, deletedFolderTombstonesField, {}};
    std::filesystem::path storageDirectory_;
    ScriptLibraryRepository repository_;
    std::optional<std::string> lastKnownFileFingerprint_;
    std::optional<DelayedTask> debouncedSaveTask_;
    // The library as the file held it after the store's last load, reload or write; absent
    // until one succeeded.
    std::optional<PersistedLibrary> base_;
    MainQueue* mainQueue_;
    const Clock* clock_;
};

} // namespace morvane

/*
 * Holds the library in observable fields and keeps it in step with a file that others may write
 * too. The base is the library as last exchanged with the file, and the fingerprint identifies
 * that state of the file. A differing fingerprint makes a save or reload read the file and merge
 * it with the fields against the base. Saves run at once or as a delayed task on the main queue,
 * and a new save replaces the pending one.
 */
#include "MorvaneCore/Workspace/ScriptStore.h"

#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Storage/detail/UnreadableFileSetAside.h"
#include "MorvaneCore/Workspace/detail/LibraryMerge.h"

#include <algorithm>

namespace morvane {

namespace {

using Outcome = ScriptLibraryRepository::LibraryFileRead::Outcome;

// The longest delay a delayed save takes (about 31 years); longer ones would overflow the queue's clock.
constexpr std::int64_t longestDelayMilliseconds = 1'000'000'000'000;

// The file as read and its fingerprint, both within one hold of the shared lock.
struct FileReading {
    ScriptLibraryRepository::LibraryFileRead read;
    std::optional<std::string> fingerprint;
};

// Absent when the lock cannot be taken.
std::optional<FileReading> readUnderSharedLock(const ScriptLibraryRepository& repository) {
    try {
        // One hold of the lock keeps content and fingerprint matched. If a writer came between
        // them, old content would carry the new fingerprint, and the next save would skip the
        // merge and overwrite that writer's changes.
        return repository.withSharedLock([&] {
            ScriptLibraryRepository::LibraryFileRead read = repository.readUnlocked();
            return FileReading{std::move(read), repository.currentFileFingerprint()};
        });
    } catch (...) {
        // An exception from the read or the fingerprint ends here as well, not just a failed lock.
        return std::nullopt;
    }
}

// The library as reading it back from the file gives it: dates in whole seconds, settings clamped.
PersistedLibrary asStored(PersistedLibrary library) {
    // floor rounds towards the past before 1970 too: -0.5 s becomes -1 s, where a truncating cast
    // would give 0.
    const auto floorTime = [](std::chrono::system_clock::time_point& time) {
        time = std::chrono::floor<std::chrono::seconds>(time);
    };
    for (ScriptFolder& folder : library.folders) {
        floorTime(folder.createdAt);
        floorTime(folder.updatedAt);
    }
    for (ScriptDocument& script : library.scripts) {
        floorTime(script.createdAt);
        floorTime(script.updatedAt);
        if (script.deletedAt) {
            floorTime(*script.deletedAt);
        }
    }
    for (auto* tombstones : {&library.deletedScriptTombstones, &library.deletedFolderTombstones}) {
        for (auto& [id, date] : *tombstones) {
            floorTime(date);
        }
    }
    library.settings.clamp();
    return library;
}

} // namespace

std::shared_ptr<ScriptStore> ScriptStore::create(std::optional<std::filesystem::path> storageDirectory,
                                                 bool seedSamplesIfEmpty, MainQueue& mainQueue,
                                                 const Clock& clock) {
    // Must be owned by a shared_ptr: scheduleDebouncedSave() relies on weak_from_this(), which is
    // empty otherwise.
    auto store = std::make_shared<ScriptStore>(Passkey{}, std::move(storageDirectory), mainQueue, clock);
    const LoadOutcome outcome = store->loadReportingOutcome();
    // A file that decodes to no scripts and no folders is seeded just like a missing one.
    if (seedSamplesIfEmpty && store->scripts_.peek().empty() && store->folders_.peek().empty() &&
        outcome != LoadOutcome::notLoaded) {
        store->seedStarterLibrary();
        store->saveImmediately();
    }
    return store;
}

ScriptStore::ScriptStore(Passkey, std::optional<std::filesystem::path> storageDirectory, MainQueue& mainQueue,
                         const Clock& clock)
    : repository_(std::move(storageDirectory), clock), mainQueue_(&mainQueue), clock_(&clock) {
    // Read back from the repository because the parameter has been moved from.
    storageDirectory_ = repository_.storageDirectory();
}

ScriptStore::~ScriptStore() {
    // A pending task means unsaved edits, and its weak pointer can no longer be locked, so they
    // are written here. Passing false leaves the fields alone, so that a store being destroyed
    // notifies no observer.
    if (debouncedSaveTask_) {
        try {
            save(false);
        } catch (...) {
            // Out of memory while copying the library: nothing more can be done here.
        }
    }
    cancelPendingSave();
}

ScriptStore::TimePoint ScriptStore::now() const {
    // Whole seconds, as the file keeps them, so that a date set here reads back unchanged.
    return std::chrono::floor<std::chrono::seconds>(clock_->now());
}

// Uses peek() so that a save or merge during a view's tracked read does not register that view for
// the whole library.
PersistedLibrary ScriptStore::currentLibrary() const {
    PersistedLibrary library;
    library.folders = folders_.peek();
    library.scripts = scripts_.peek();
    library.settings = settings_.peek();
    library.deletedScriptTombstones = deletedScriptTombstones_.peek();
    library.deletedFolderTombstones = deletedFolderTombstones_.peek();
    return library;
}

bool ScriptStore::assignChangedFields(PersistedLibrary&& library) {
    bool changed = false;
    const auto assign = [&](auto& field, auto&& value) {
        // Each set() notifies at once: a handler run for the folders still sees the previous
        // scripts, settings and tombstones.
        if (!(field.peek() == value)) {
            field.set(std::forward<decltype(value)>(value));
            changed = true;
        }
    };
    assign(folders_, std::move(library.folders));
    assign(scripts_, std::move(library.scripts));
    assign(settings_, std::move(library.settings));
    assign(deletedScriptTombstones_, std::move(library.deletedScriptTombstones));
    assign(deletedFolderTombstones_, std::move(library.deletedFolderTombstones));
    return changed;
}

// --- Load

void ScriptStore::load() {
    loadReportingOutcome();
}

// Any outcome but loaded leaves the fields, the base and the fingerprint as they were.
ScriptStore::LoadOutcome ScriptStore::loadReportingOutcome() {
    std::optional<FileReading> reading = readUnderSharedLock(repository_);
    if (!reading) {
        // Without the lock nothing was read. A directory without the file still counts as empty; a
        // file whose presence cannot be told (no permission to look, an I/O error) counts as one
        // that exists and cannot be read: it may be the user's library, and a seeded store's saves
        // would merge the starter set into it.
        return FileSystem::presence(repository_.libraryFileURL()) == FileSystem::Presence::missing
                   ? LoadOutcome::missing
                   : LoadOutcome::notLoaded;
    }
    auto& [read, fingerprint] = *reading;
    if (read.outcome == Outcome::missing) {
        return LoadOutcome::missing;
    }
    if (read.outcome != Outcome::decoded) {
        return LoadOutcome::notLoaded;
    }
    PersistedLibrary library = std::move(*read.library);
    // Copied before the lines below move the members out of `library`.
    base_ = library;
    folders_.set(std::move(library.folders));
    scripts_.set(std::move(library.scripts));
    settings_.set(std::move(library.settings));
    deletedScriptTombstones_.set(std::move(library.deletedScriptTombstones));
    deletedFolderTombstones_.set(std::move(library.deletedFolderTombstones));
    lastKnownFileFingerprint_ = std::move(fingerprint);
    return LoadOutcome::loaded;
}

// --- Save

void ScriptStore::cancelPendingSave() noexcept {
    if (debouncedSaveTask_) {
        debouncedSaveTask_->cancel();
    }
    debouncedSaveTask_.reset();
}

void ScriptStore::saveImmediately() {
    save(true);
}

void ScriptStore::save(bool takeMergedResult) {
    // This save covers what the pending task would have written.
    cancelPendingSave();
    const PersistedLibrary library = currentLibrary();
    const TimePoint time = now();
    std::optional<PersistedLibrary> merged;
    try {
        repository_.withExclusiveLock([&] {
            const std::optional<std::string> fingerprint = repository_.currentFileFingerprint();
            // An unknown fingerprint on either side counts as changed, so the file is read before
            // it is overwritten.
            const bool unchanged =
                fingerprint && lastKnownFileFingerprint_ && *fingerprint == *lastKnownFileFingerprint_;
            if (!unchanged) {
                ScriptLibraryRepository::LibraryFileRead read = repository_.readUnlocked();
                switch (read.outcome) {
                case Outcome::decoded:
                    // Before any load or save there is no base; an empty one makes every record
                    // count as added, so none is dropped as removed.
                    merged = LibraryMerge::merge(base_ ? *base_ : PersistedLibrary{}, library, *read.library,
                                                 time);
                    break;
                case Outcome::missing:
                    break;
                case Outcome::undecodable:
                    // Still undecodable with the exclusive lock held: keep it, out of the way.
                    setAsideUnreadableFile(repository_.libraryFileURL(), time);
                    break;
                case Outcome::unreadable:
                    // The throw skips saveUnlocked(), so a file that could not be read is not
                    // overwritten.
                    throw FileError(EIO, read.failure);
                }
            }
            const PersistedLibrary& written = merged ? *merged : library;
            repository_.saveUnlocked(written);
            // Taken before the lock is released, so that it describes the file just written and
            // not another writer's.
            lastKnownFileFingerprint_ = repository_.currentFileFingerprint();
            // The base must match what a later read gives: with 12:00:00.7 here and 12:00:00 in
            // the file, an untouched record would look changed by the file.
            base_ = asStored(written);
        });
    } catch (...) {
        return; // the store keeps its content; base and fingerprint stay as they were
    }
    // Done after the lock is released, because setting fields runs observers' handlers, and these
    // may save again.
    if (merged && takeMergedResult) {
        assignChangedFields(std::move(*merged));
    }
}

void ScriptStore::scheduleDebouncedSave(std::int64_t delayMilliseconds) {
    // Restarts the wait: calls at 0 ms and 300 ms with a delay of 500 ms lead to one save, at
    // about 800 ms.
    cancelPendingSave();
    const auto delay =
        std::chrono::milliseconds(std::clamp<std::int64_t>(delayMilliseconds, 0, longestDelayMilliseconds));
    // The weak pointer keeps a waiting task from prolonging the store's life; the destructor does
    // the save in that case.
    debouncedSaveTask_ = mainQueue_->postDelayed(delay, [weakStore = weak_from_this()] {
        if (const std::shared_ptr<ScriptStore> store = weakStore.lock()) {
            // The task is already running: clearing its handle first keeps save() from cancelling
            // it from within.
            store->debouncedSaveTask_.reset();
            store->saveImmediately();
        }
    });
}

void ScriptStore::flushPendingSave() {
    if (debouncedSaveTask_) {
        saveImmediately();
    }
}

// --- Reload

bool ScriptStore::reloadFromDiskIfNeeded(bool force) {
    const std::optional<std::string> current = repository_.currentFileFingerprint();
    // This first look takes no shared lock; the fingerprint that is kept comes from the locked
    // reading below.
    if (!force && current && lastKnownFileFingerprint_ && *current == *lastKnownFileFingerprint_) {
        return false;
    }
    std::optional<FileReading> reading = readUnderSharedLock(repository_);
    if (!reading) {
        return false;
    }
    auto& [read, fingerprint] = *reading;
    if (read.outcome != Outcome::decoded) {
        return false;
    }
    lastKnownFileFingerprint_ = std::move(fingerprint);
    // Merging instead of assigning keeps edits that have not been saved yet.
    PersistedLibrary merged =
        LibraryMerge::merge(base_ ? *base_ : PersistedLibrary{}, currentLibrary(), *read.library, now());
    // The base becomes the file's library, not the merged one, so unsaved edits still differ from
    // it and count as the store's changes in the next merge. It must follow the merge, which reads
    // both the old base and this library.
    base_ = std::move(*read.library);
    return assignChangedFields(std::move(merged));
}

} // namespace morvane

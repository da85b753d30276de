#pragma once

#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Storage/LibraryFileLock.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morvane {

// The library file exists but cannot be read or decoded; what() says why.
class ScriptLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The only way to read and write the script library on disk. The storage directory holds
// "library.json" (one PersistedLibrary), "library.lock" and the folder "Scripts" with one Markdown
// mirror of every script not in Recently Deleted. Reads take the shared lock, writes and
// read-modify-writes the exclusive one; every successful write of the library file is followed
// by bringing the mirrors up to date. Keeps no cache: every call goes to disk.
//
// Calls must not be nested: a load, save or mutate issued from inside the work of mutate waits
// forever for the lock its caller holds.
class ScriptLibraryRepository {
public:
    // `storageDirectory` is used unchanged; without one, defaultStorageDirectory(). Nothing is
    // created here. `clock` dates folders that were stored without a creation time.
    explicit ScriptLibraryRepository(std::optional<std::filesystem::path> storageDirectory = std::nullopt,
                                     const Clock& clock = Clock::system());

    // $XDG_DATA_HOME/Morvane, else $HOME/.local/share/Morvane, else ($TMPDIR or /tmp)/Morvane.
    static std::filesystem::path defaultStorageDirectory();

    const std::filesystem::path& storageDirectory() const noexcept { return storageDirectory_; }
    std::filesystem::path libraryFileURL() const { return storageDirectory_ / "library.json"; }
    std::filesystem::path lockFileURL() const { return storageDirectory_ / "library.lock"; }
    std::filesystem::path scriptsMirrorDirectory() const { return storageDirectory_ / "Scripts"; }

    // The stored library with its settings clamped; absent when the file is missing, unreadable
    // or undecodable, or the lock cannot be taken.
    std::optional<PersistedLibrary> load() const noexcept;

    // Writes `library` exactly as given (settings are not clamped) and syncs the mirrors. Fails
    // on a lock, directory, encoding or write failure of the library file.
    void save(const PersistedLibrary& library) const;

    // One read-modify-write under the exclusive lock: `work(PersistedLibrary&)` receives the
    // stored library (the empty library when there is no file yet, settings clamped), may change
    // it and returns any value. The settings are clamped again, the library written and the
    // mirrors synced; then the work's value is returned.
    //
    // Nothing is written when the work throws (its exception is passed on) or when the stored
    // file exists but cannot be read or decoded (ScriptLibraryError "library.json cannot be read:
    // ..."; the work does not run then). A failing write drops the work's value and fails.
    template <class Work> auto mutate(Work&& work) const {
        return LibraryFileLock::withExclusiveLock(lockFileURL(), [&]() {
            PersistedLibrary library = readForMutationUnlocked();
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, PersistedLibrary&>>) {
                work(library);
                finishMutationUnlocked(library);
            } else {
                auto result = work(library);
                finishMutationUnlocked(library);
                return result;
            }
        });
    }

    // What reading "library.json" found, for callers that hold the lock themselves.
    struct LibraryFileRead {
        enum class Outcome {
            decoded,     // `library` holds it, settings clamped
            missing,     // there is no file
            undecodable, // it was read but is no library (not JSON, or a record fails)
            unreadable,  // it exists but cannot be read
        };
        Outcome outcome = Outcome::missing;
        std::optional<PersistedLibrary> library;
        std::string failure; // why, for undecodable and unreadable
    };

    // Runs `work` (no arguments) under the exclusive or the shared lock on "library.lock" and
    // returns its value, so that a caller can read, write and take the fingerprint inside one hold
    // through the calls below. Lock failures are passed on (LibraryFileLock).
    template <class Work> auto withExclusiveLock(Work&& work) const {
        return LibraryFileLock::withExclusiveLock(lockFileURL(), std::forward<Work>(work));
    }
    template <class Work> auto withSharedLock(Work&& work) const {
        return LibraryFileLock::withSharedLock(lockFileURL(), std::forward<Work>(work));
    }
    // With either lock held: reads and decodes the library file. Fails only for want of memory.
    LibraryFileRead readUnlocked() const;
    // With the exclusive lock held: what save does inside its lock.
    void saveUnlocked(const PersistedLibrary& library) const { writeLibraryUnlocked(library); }

    // "Scripts/" + slug of the display title + "-" + the first 8 id digits in lower case + ".md",
    // whether or not the file exists and whether or not the script is in Recently Deleted.
    std::filesystem::path mirrorFileURL(const ScriptDocument& script) const;

    // Letters and numbers kept (diacritics folded away), every run of other characters one "-",
    // none leading or trailing, at most 48 characters; "Untitled-Script" when nothing is left.
    static std::string sanitizeFilenameSlug(std::string_view title);

    // "<file number>:<size>:<modification time in seconds since 2001-01-01 UTC>" of the library
    // file, without any lock; absent when its attributes cannot be read. Equal fingerprints mean
    // the file was neither replaced nor changed.
    std::optional<std::string> currentFileFingerprint() const noexcept;

private:
    PersistedLibrary readForMutationUnlocked() const;
    void finishMutationUnlocked(PersistedLibrary& library) const;
    void writeLibraryUnlocked(const PersistedLibrary& library) const;
    void syncMarkdownMirrorsUnlocked(const PersistedLibrary& library) const noexcept;
    // The mirror text; `displayTitle` is the script's, `folderName` null when there is none.
    static std::string renderMarkdownMirror(const ScriptDocument& script, std::string_view displayTitle,
                                            const std::string* folderName, std::string_view updatedAt);

    std::filesystem::path storageDirectory_;
    const Clock* clock_;
};

} // namespace morvane

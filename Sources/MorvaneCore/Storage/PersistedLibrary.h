#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/PrompterSettings.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

namespace morvane {

// The whole content of the library file: folders, scripts (those in Recently Deleted included),
// settings and the deletion tombstones. A default-constructed value is the empty library. A plain
// value: copies may be used on any thread; readFile and writeFile take no lock, so callers hold the
// library lock (ScriptLibraryRepository does).
struct PersistedLibrary {
    using TimePoint = std::chrono::system_clock::time_point;
    // Ids deleted for good, with the time of deletion.
    using Tombstones = std::map<UUID, TimePoint>;

    std::vector<ScriptFolder> folders;
    std::vector<ScriptDocument> scripts;
    PrompterSettings settings;
    Tombstones deletedScriptTombstones;
    Tombstones deletedFolderTombstones;

    // Every member may be missing or null and then takes its empty value; other keys are
    // ignored. Fails as a whole (JSONDecodingError) when the value is not an object or any folder,
    // script, the settings or a tombstone map does not decode. Tombstone maps are flat arrays
    // alternating id text and date text; an odd length fails. `clock` dates folders stored
    // without a creation time. The rvalue overload moves texts out of `value`.
    static PersistedLibrary fromJSON(const JSONValue& value, const Clock& clock = Clock::system());
    static PersistedLibrary fromJSON(JSONValue&& value, const Clock& clock = Clock::system());
    // JSONFile::read then fromJSON, with the same failures (FileError, JSONError, then
    // JSONDecodingError), but each folder and script is decoded as soon as it has been read, so
    // that the file is never held as JSON as a whole.
    static PersistedLibrary readFile(const std::filesystem::path& path, const Clock& clock = Clock::system());

    // All five keys; tombstones as flat alternating arrays in ascending id order.
    JSONValue toJSON() const;
    // Replaces the file with toJSON() written pretty, as JSONFile::write does, encoding one
    // record at a time while writing.
    void writeFile(const std::filesystem::path& path, FileSystem::Durability durability) const;

    friend bool operator==(const PersistedLibrary&, const PersistedLibrary&) = default;

private:
    class ListsReadAhead; // the folders and scripts that readFile decoded while reading
    static PersistedLibrary decode(JSONValue&& value, const Clock& clock, ListsReadAhead* lists);
};

} // namespace morvane

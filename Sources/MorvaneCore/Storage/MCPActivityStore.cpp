#include "MorvaneCore/Storage/MCPActivityStore.h"

#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/JSON/JSONFile.h"
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Storage/LibraryFileLock.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneCore/Storage/detail/UnreadableFileSetAside.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace morvane {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

// The content of a journal file: absent when it does not exist. Throws FileError when it exists but cannot be
// read, JSONError or JSONDecodingError when it does not decode.
template <class Decode>
auto readJournalFile(const std::filesystem::path& file, Decode decode)
    -> std::optional<decltype(decode(std::declval<const JSONValue&>()))> {
    JSONValue contents;
    try {
        contents = JSONFile::read(file);
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
    return decode(contents);
}

// For the reads: anything short of a decoded file is the empty value.
template <class Value, class Decode>
Value readJournalFileOrEmpty(const std::filesystem::path& file, Decode decode, Value empty) {
    try {
        if (auto value = readJournalFile(file, decode)) {
            return std::move(*value);
        }
    } catch (const std::exception&) {
    }
    return empty;
}

// For the changing operations, under the exclusive lock: a missing file is the empty value. A file that was
// read but does not decode is first moved aside, so that the update can go on without destroying it. A file
// that exists but cannot be read at all passes its FileError on: the update is skipped rather than risk
// replacing content it could not see.
template <class Value, class Decode>
Value readJournalFileForUpdate(const std::filesystem::path& file, Decode decode, Value empty, TimePoint now) {
    try {
        if (auto value = readJournalFile(file, decode)) {
            return std::move(*value);
        }
        return empty;
    } catch (const JSONError&) {
    } catch (const JSONDecodingError&) {
    }
    setAsideUnreadableFile(file, now);
    return empty;
}

MCPActivityState decodeState(const JSONValue& json) {
    return MCPActivityState::fromJSON(json);
}

std::vector<MCPScriptSnapshot> decodeSnapshots(const JSONValue& json) {
    return MCPScriptSnapshot::listFromJSON(json);
}

void writeJournalFile(const std::filesystem::path& directory, const std::filesystem::path& file,
                      const JSONValue& content, FileSystem::Durability durability) {
    FileSystem::createDirectories(directory);
    // Called under the journal's exclusive lock: no other writer can be mid-write.
    FileSystem::removeLeftoverTemporaryFiles(file);
    JSONFile::write(content, file, JSONWriteStyle::pretty, durability);
}

template <class List> void keepFirst(List& list, std::int64_t limit) {
    if (static_cast<std::int64_t>(list.size()) > limit) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(limit), list.end());
    }
}

// The common start of the three record operations, done before the lock is taken: the one time that the
// operation stamps, the client name as recorded (trimmed, or "MCP Client" when nothing is left) and its key.
struct RecordStart {
    TimePoint now;
    std::string name;
    std::string key;

    RecordStart(const Clock& clock, std::string_view clientName) : now(clock.now()) {
        std::string_view trimmed = Unicode::trimmed(clientName);
        name = trimmed.empty() ? MCPActivityStore::fallbackClientName : trimmed;
        key = MCPClientConnectionRecord::normalizeKey(name);
    }
};

// Counts one more tool call. The count comes from a file another program may have written, so it
// stays at the largest value rather than overflow.
void countToolCall(MCPClientConnectionRecord& record) noexcept {
    if (record.toolCallCount < std::numeric_limits<std::int64_t>::max()) {
        ++record.toolCallCount;
    }
}

// Applies `updateKnown` to the first record with `key`, or appends `makeNew()`; then restores the
// most-recently-seen-first order (stably) and stamps the state.
template <class UpdateKnown, class MakeNew>
void updateClient(MCPActivityState& state, const std::string& key, TimePoint now, UpdateKnown updateKnown,
                  MakeNew makeNew) {
    auto& clients = state.connectedClients;
    auto found = std::find_if(clients.begin(), clients.end(), [&](const MCPClientConnectionRecord& record) {
        return record.normalizedKey == key;
    });
    if (found != clients.end()) {
        updateKnown(*found);
    } else {
        MCPClientConnectionRecord record = makeNew();
        record.normalizedKey = key;
        clients.push_back(std::move(record));
    }
    std::stable_sort(clients.begin(), clients.end(),
                     [](const MCPClientConnectionRecord& a, const MCPClientConnectionRecord& b) {
                         return a.lastSeenAt > b.lastSeenAt;
                     });
    state.lastUpdatedAt = now;
}

// Runs `work` under the journal's exclusive lock; a failure of the lock or of the work is discarded (journal
// updates are best effort).
template <class Work> void runExclusiveSection(const std::filesystem::path& lockFile, Work&& work) noexcept {
    try {
        LibraryFileLock::withExclusiveLock(lockFile, std::forward<Work>(work));
    } catch (...) {
    }
}

} // namespace

MCPActivityStore::MCPActivityStore(std::optional<std::filesystem::path> storageDirectory,
                                   std::int64_t maxActivities, std::int64_t maxSnapshots, const Clock& clock,
                                   NotificationCenter& notificationCenter)
    : storageDirectory_(storageDirectory ? std::move(*storageDirectory)
                                         : ScriptLibraryRepository::defaultStorageDirectory()),
      maxActivities_(std::max<std::int64_t>(maxActivities, 1)),
      maxSnapshots_(std::max<std::int64_t>(maxSnapshots, 1)), clock_(&clock),
      notificationCenter_(&notificationCenter) {}

MCPActivityState MCPActivityStore::loadState() const {
    try {
        return LibraryFileLock::withSharedLock(lockFileURL(),
                                               [&] { return readStateUnlocked(clock_->now()); });
    } catch (...) {
        return MCPActivityState::empty(clock_->now());
    }
}

std::vector<MCPScriptSnapshot> MCPActivityStore::loadSnapshots() const {
    try {
        return LibraryFileLock::withSharedLock(lockFileURL(), [&] {
            return readJournalFileOrEmpty(snapshotsFileURL(), decodeSnapshots,
                                          std::vector<MCPScriptSnapshot>{});
        });
    } catch (...) {
        return {};
    }
}

std::optional<MCPScriptSnapshot> MCPActivityStore::snapshot(const UUID& snapshotID) const {
    std::vector<MCPScriptSnapshot> snapshots = loadSnapshots();
    auto found = std::find_if(snapshots.begin(), snapshots.end(),
                              [&](const MCPScriptSnapshot& snapshot) { return snapshot.id == snapshotID; });
    if (found == snapshots.end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

void MCPActivityStore::recordHandshake(std::string_view clientName, std::optional<std::string> clientVersion,
                                       MCPTransportKind transport, bool notify) const {
    const RecordStart start(*clock_, clientName);
    runExclusiveSection(lockFileURL(), [&] {
        MCPActivityState state = readStateForUpdateUnlocked(start.now);
        updateClient(
            state, start.key, start.now,
            [&](MCPClientConnectionRecord& record) {
                record.clientName = start.name;
                if (clientVersion && !clientVersion->empty()) {
                    record.clientVersion = clientVersion;
                }
                record.transport = transport;
                record.lastSeenAt = start.now;
            },
            [&] {
                return MCPClientConnectionRecord(start.name, clientVersion, transport, start.now, start.now,
                                                 0);
            });
        writeStateUnlocked(state);
    });
    if (notify) {
        postActivityDidChange();
    }
}

void MCPActivityStore::recordToolCallTouch(std::string_view clientName, MCPTransportKind transport,
                                           bool notify) const {
    const RecordStart start(*clock_, clientName);
    runExclusiveSection(lockFileURL(), [&] {
        MCPActivityState state = readStateForUpdateUnlocked(start.now);
        updateClient(
            state, start.key, start.now,
            [&](MCPClientConnectionRecord& record) {
                record.lastSeenAt = start.now;
                record.transport = transport;
                countToolCall(record);
            },
            [&] { return MCPClientConnectionRecord(start.name, transport, start.now, start.now, 1); });
        writeStateUnlocked(state);
    });
    if (notify) {
        postActivityDidChange();
    }
}

std::optional<UUID> MCPActivityStore::recordMutation(std::string_view clientName, MCPTransportKind transport,
                                                     MCPActivityAction action, std::optional<UUID> scriptID,
                                                     std::string_view targetTitle,
                                                     std::optional<std::string> detail,
                                                     const ScriptDocument* previousDocument,
                                                     bool notify) const {
    const RecordStart start(*clock_, clientName);
    std::optional<UUID> storedSnapshotID;
    runExclusiveSection(lockFileURL(), [&] {
        if (scriptID && previousDocument) {
            std::vector<MCPScriptSnapshot> snapshots = readSnapshotsForUpdateUnlocked(start.now);
            MCPScriptSnapshot snapshot{.id = UUID::random(),
                                       .createdAt = start.now,
                                       .clientName = start.name,
                                       .action = action,
                                       .scriptID = *scriptID,
                                       .previousDocument = *previousDocument};
            const UUID snapshotID = snapshot.id;
            snapshots.insert(snapshots.begin(), std::move(snapshot));
            keepFirst(snapshots, maxSnapshots_);
            // A failure here ends the section: the state is neither read nor written.
            writeSnapshotsUnlocked(snapshots);
            storedSnapshotID = snapshotID;
        }
        MCPActivityState state = readStateForUpdateUnlocked(start.now);
        updateClient(
            state, start.key, start.now,
            [&](MCPClientConnectionRecord& record) {
                record.clientName = start.name;
                record.transport = transport;
                record.lastSeenAt = start.now;
                countToolCall(record);
            },
            [&] { return MCPClientConnectionRecord(start.name, transport, start.now, start.now, 1); });
        MCPActivityEntry entry{.id = UUID::random(),
                               .timestamp = start.now,
                               .clientName = start.name,
                               .transport = transport,
                               .action = action,
                               .scriptID = scriptID,
                               .targetTitle = std::string(targetTitle),
                               .detail = std::move(detail),
                               .snapshotID = storedSnapshotID,
                               .wasReverted = false};
        state.recentActivities.insert(state.recentActivities.begin(), std::move(entry));
        keepFirst(state.recentActivities, maxActivities_);
        state.lastUpdatedAt = start.now;
        writeStateUnlocked(state);
    });
    if (notify) {
        postActivityDidChange();
    }
    return storedSnapshotID;
}

void MCPActivityStore::markSnapshotReverted(const UUID& snapshotID) const {
    runExclusiveSection(lockFileURL(), [&] {
        const TimePoint now = clock_->now();
        MCPActivityState state = readStateForUpdateUnlocked(now);
        for (MCPActivityEntry& entry : state.recentActivities) {
            if (entry.snapshotID == snapshotID) {
                entry.wasReverted = true;
            }
        }
        state.lastUpdatedAt = now;
        writeStateUnlocked(state);
    });
    postActivityDidChange();
}

void MCPActivityStore::clearActivityHistory() const {
    runExclusiveSection(lockFileURL(), [&] {
        const TimePoint now = clock_->now();
        MCPActivityState state = readStateForUpdateUnlocked(now);
        state.recentActivities.clear();
        state.lastUpdatedAt = now;
        writeStateUnlocked(state);
        // Only after the state is written: a snapshots file that cannot be decoded is still moved aside
        // rather than overwritten.
        readSnapshotsForUpdateUnlocked(now);
        writeSnapshotsUnlocked({});
    });
    postActivityDidChange();
}

MCPActivityState MCPActivityStore::readStateUnlocked(TimePoint now) const {
    return readJournalFileOrEmpty(activityFileURL(), decodeState, MCPActivityState::empty(now));
}

MCPActivityState MCPActivityStore::readStateForUpdateUnlocked(TimePoint now) const {
    return readJournalFileForUpdate(activityFileURL(), decodeState, MCPActivityState::empty(now), now);
}

std::vector<MCPScriptSnapshot> MCPActivityStore::readSnapshotsForUpdateUnlocked(TimePoint now) const {
    return readJournalFileForUpdate(snapshotsFileURL(), decodeSnapshots, std::vector<MCPScriptSnapshot>{},
                                    now);
}

void MCPActivityStore::writeStateUnlocked(const MCPActivityState& state) const {
    // The state is written on every read-tool call. Its contents are synced, so that a crash can
    // never leave a damaged file, but not its directory: a crash may bring back the previous
    // state, losing at most the last updates of the feed. Snapshots, which hold the text a
    // revert needs, are synced fully.
    writeJournalFile(storageDirectory_, activityFileURL(), state.toJSON(),
                     FileSystem::Durability::contentsOnly);
}

void MCPActivityStore::writeSnapshotsUnlocked(const std::vector<MCPScriptSnapshot>& snapshots) const {
    writeJournalFile(storageDirectory_, snapshotsFileURL(), MCPScriptSnapshot::listToJSON(snapshots),
                     FileSystem::Durability::durable);
}

void MCPActivityStore::postActivityDidChange() const noexcept {
    MorvaneIPCNotification::postMCPActivityDidChange(storageDirectory_, *notificationCenter_);
}

} // namespace morvane

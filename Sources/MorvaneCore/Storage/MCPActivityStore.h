#pragma once

#include "MorvaneCore/Models/MCPActivityAction.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Models/MCPTransportKind.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/UUID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Reader and writer of the MCP activity journal in a library directory: "mcp-activity.json" (an
// MCPActivityState), "mcp-snapshots.json" (pre-edit snapshots, newest first) and their lock file
// "mcp-activity.lock".
//
// The store keeps nothing in memory: every operation reads the files anew, and every change is
// one read-modify-write under the journal's exclusive file lock, so any number of processes may
// use one journal at once. Reads take the shared lock. The journal never takes the library's
// lock, and no operation holds two locks at once; callers must not call the store while they
// hold "mcp-activity.lock" themselves.
//
// Journal updates are best effort: no operation throws or reports a failure. A journal file that
// is missing, unreadable or undecodable reads as empty. A changing operation that finds a file
// which exists but does not decode first moves it aside to "<name>.unreadable-<yyyyMMdd'T'HHmmss'Z'>"
// (UTC; "-2", "-3", ... appended rather than replace an earlier one) and goes on from the empty
// state, so the old content is kept and the journal works again. One that cannot read a file at
// all changes nothing from that point on.
//
// The activity notification ("com.local.morvane.mcpActivityDidChange") is posted after the lock
// has been released: by the record operations when asked to, whether or not their update
// succeeded, and always by markSnapshotReverted and clearActivityHistory.
//
// The object is immutable after construction; it may be used from any thread.
class MCPActivityStore {
public:
    static constexpr std::string_view activityFileName = "mcp-activity.json";
    static constexpr std::string_view snapshotsFileName = "mcp-snapshots.json";
    static constexpr std::string_view lockFileName = "mcp-activity.lock";
    // The client name recorded when the given one is empty after trimming.
    static constexpr std::string_view fallbackClientName = "MCP Client";

    // `storageDirectory`: the library directory, used as given; absent means
    // ScriptLibraryRepository::defaultStorageDirectory(), so that both find the same folder.
    // Limits below 1 become 1. `clock` stamps every time the journal writes; `notificationCenter`
    // receives the activity notification. Both must outlive the store.
    MCPActivityStore(std::optional<std::filesystem::path> storageDirectory, std::int64_t maxActivities,
                     std::int64_t maxSnapshots, const Clock& clock = Clock::system(),
                     NotificationCenter& notificationCenter = NotificationCenter::distributed());

    const std::filesystem::path& storageDirectory() const noexcept { return storageDirectory_; }
    std::int64_t maxActivities() const noexcept { return maxActivities_; }
    std::int64_t maxSnapshots() const noexcept { return maxSnapshots_; }
    std::filesystem::path activityFileURL() const { return storageDirectory_ / activityFileName; }
    std::filesystem::path snapshotsFileURL() const { return storageDirectory_ / snapshotsFileName; }
    std::filesystem::path lockFileURL() const { return storageDirectory_ / lockFileName; }

    // --- Reads (shared lock; never post) ---------------------------------------------------

    // The journal state; the empty state when the file is missing, unreadable or undecodable,
    // or the lock cannot be taken. Creates no JSON file.
    MCPActivityState loadState() const;
    // The snapshots, newest first; empty under the same conditions.
    std::vector<MCPScriptSnapshot> loadSnapshots() const;
    // The first stored snapshot with this id.
    std::optional<MCPScriptSnapshot> snapshot(const UUID& snapshotID) const;

    // --- Changes (exclusive lock) -----------------------------------------------------------

    // A client's handshake: updates or creates its record (no tool call counted, no entry).
    // An empty or absent version leaves a known record's version unchanged.
    void recordHandshake(std::string_view clientName, std::optional<std::string> clientVersion,
                         MCPTransportKind transport, bool notify) const;

    // A read-only tool call: counts one tool call on the client's record (no entry).
    void recordToolCallTouch(std::string_view clientName, MCPTransportKind transport, bool notify) const;

    // A change made by a tool: counts one tool call, adds an entry at the front of the feed and,
    // when both `scriptID` and `previousDocument` are given, first stores a snapshot of the
    // previous document. Returns the id of the snapshot whenever the snapshot list was written
    // (even if the state write then failed); absent otherwise. `previousDocument` is borrowed for
    // the call; null means none.
    std::optional<UUID> recordMutation(std::string_view clientName, MCPTransportKind transport,
                                       MCPActivityAction action, std::optional<UUID> scriptID,
                                       std::string_view targetTitle, std::optional<std::string> detail,
                                       const ScriptDocument* previousDocument, bool notify) const;

    // Marks every entry that carries this snapshot id as reverted, rewrites the state (even when
    // nothing matched) and always posts.
    void markSnapshotReverted(const UUID& snapshotID) const;

    // Empties the feed and the snapshot list, keeps every client record, and always posts.
    void clearActivityHistory() const;

private:
    // These expect the caller to hold the journal's lock. The forgiving read gives the empty state
    // for anything short of a decoded file. The reads for an update give the empty value for a
    // missing file, first move aside a file that does not decode (and throw when that fails), and
    // throw for a file that cannot be read. The writes create the directory and replace the file
    // atomically, throwing on failure.
    MCPActivityState readStateUnlocked(Clock::TimePoint now) const;
    MCPActivityState readStateForUpdateUnlocked(Clock::TimePoint now) const;
    std::vector<MCPScriptSnapshot> readSnapshotsForUpdateUnlocked(Clock::TimePoint now) const;
    void writeStateUnlocked(const MCPActivityState& state) const;
    void writeSnapshotsUnlocked(const std::vector<MCPScriptSnapshot>& snapshots) const;

    void postActivityDidChange() const noexcept;

    std::filesystem::path storageDirectory_;
    std::int64_t maxActivities_;
    std::int64_t maxSnapshots_;
    const Clock* clock_;
    NotificationCenter* notificationCenter_; // never null
};

} // namespace morvane

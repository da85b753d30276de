/*
 * Drives the activity journal through real files in a temporary directory and checks three results
 * against each other: what the store returns, what the JSON files hold, and which notifications
 * were posted. A test records handshakes, tool calls or mutations, moves a manual clock by hand,
 * then decodes the files itself, past the store's own reading code. Failures are staged on disk,
 * with a directory or a regular file in the way, or with contents that do not decode. The last
 * test forks processes that share one journal, so what it checks rests on the store's file lock
 * and not on anything in memory.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Storage/MCPActivityStore.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "Support/TemporaryDirectory.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;
using std::chrono::seconds;

// The parse result is dereferenced without a check, so the text has to be a valid ISO 8601 time.
TimePoint at(std::string_view iso) {
    return *ISO8601::parse(iso);
}

const UUID scriptA = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID scriptB = *UUID::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Apart from the id and the title the fields are fixed, so comparing a stored document with the
// one passed in checks the whole trip through JSON. The times are whole seconds.
ScriptDocument documentNamed(const UUID& id, std::string title) {
    return ScriptDocument(id, std::move(title), "# Opening\nHello there.", std::nullopt, false,
                          at("2025-01-02T03:04:05Z"), at("2025-03-01T00:00:00Z"), std::nullopt, 145);
}

std::string readText(const fs::path& file) {
    return FileSystem::readFile(file);
}
// The parent directories are made first because a test may place a file before the store has
// written anything, or just after it removed the whole directory.
void writeText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    FileSystem::writeFileAtomically(file, text);
}

// A clock that moves one second forward every time it is read: an operation that reads it more
// than once stamps different times.
class TickingClock final : public Clock {
public:
    // The time is held as a bare tick count, since an atomic integer can be advanced in one step.
    explicit TickingClock(TimePoint start) : next_(start.time_since_epoch().count()) {}
    TimePoint now() const override {
        // The division gives the number of clock ticks in a second, for instance 1,000,000,000 on
        // a nanosecond clock. fetch_add returns the value from before the addition, so the first
        // reading is exactly the start time and the second is one second later.
        return TimePoint(TimePoint::duration(next_.fetch_add(seconds(1) / TimePoint::duration(1))));
    }

private:
    // Reading the time changes this value, and now() is const, hence mutable.
    mutable std::atomic<TimePoint::rep> next_;
};

// GoogleTest builds a new fixture for each test, so no journal, clock or recorded post carries
// over. The members are initialised in the order they are declared: the store comes last because
// its constructor takes the directory, the clock and the center.
class MCPActivityStoreTests : public ::testing::Test {
protected:
    // Declared first, it is destroyed last, after the store that works inside it.
    morvane::testing::TemporaryDirectory temporary;
    // Nothing here creates these two levels; a test that records into a fresh fixture relies on
    // the store to make them.
    fs::path directory = temporary.path() / "Library" / "Morvane";
    // Time stands still until a test calls advance(), which is why the tests can compare times for
    // exact equality.
    ManualClock clock{at("2025-03-14T09:26:53Z")};
    RecordingNotificationCenter center;
    // The limits are 25 activity entries, then 20 snapshots. They differ so that a mix-up of the
    // two shows in the limit test.
    MCPActivityStore store{directory, 25, 20, clock, center};

    fs::path activityFile() const { return directory / "mcp-activity.json"; }
    fs::path snapshotsFile() const { return directory / "mcp-snapshots.json"; }
    std::size_t activityPosts() const {
        return center.posts(MorvaneIPCNotification::mcpActivityDidChange).size();
    }

    // The state as stored, decoded strictly (a failure fails the test).
    MCPActivityState storedState() const {
        // Reads the file without the lock and without the store's fallback to an empty state, so a
        // damaged file throws here where loadState() would return an empty journal.
        return MCPActivityState::fromJSON(JSONValue::parse(readText(activityFile())));
    }
    std::vector<MCPScriptSnapshot> storedSnapshots() const {
        return MCPScriptSnapshot::listFromJSON(JSONValue::parse(readText(snapshotsFile())));
    }
    std::vector<std::string> directoryEntries() const {
        // Sorted, because a directory listing has no promised order and the tests compare it with
        // a fixed list. Names that begin with a dot come before the letters.
        std::vector<std::string> names = FileSystem::listDirectory(directory);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MCPActivityStoreTests, ConstructionKeepsTheDirectoryAndRaisesLimitsToOne) {
    EXPECT_EQ(store.storageDirectory(), directory);
    EXPECT_EQ(store.activityFileURL(), directory / "mcp-activity.json");
    EXPECT_EQ(store.snapshotsFileURL(), directory / "mcp-snapshots.json");
    EXPECT_EQ(store.lockFileURL(), directory / "mcp-activity.lock");
    struct Case {
        std::int64_t activities, snapshots, keptActivities, keptSnapshots;
    };
    // Zero and a negative limit both become 1, while 1 and larger values pass through unchanged.
    for (const Case& c : {Case{0, -5, 1, 1}, Case{1, 1, 1, 1}, Case{25, 20, 25, 20}}) {
        MCPActivityStore limited(directory, c.activities, c.snapshots, clock, center);
        EXPECT_EQ(limited.maxActivities(), c.keptActivities);
        EXPECT_EQ(limited.maxSnapshots(), c.keptSnapshots);
    }
    // Without a directory the store uses the default folder, so this test asks it for a path and
    // records nothing there.
    MCPActivityStore byDefault(std::nullopt, 25, 20);
    // The same folder as the library repository's.
    EXPECT_EQ(byDefault.storageDirectory(), ScriptLibraryRepository::defaultStorageDirectory());
}

TEST_F(MCPActivityStoreTests, LoadOnAnEmptyDirectoryCreatesOnlyTheLockFile) {
    MCPActivityState state = store.loadState();
    EXPECT_TRUE(state.connectedClients.empty());
    EXPECT_TRUE(state.recentActivities.empty());
    // With no file to read, the time of the empty state comes from the clock at the moment of
    // loading.
    EXPECT_EQ(state.lastUpdatedAt, clock.now());
    EXPECT_TRUE(store.loadSnapshots().empty());
    EXPECT_EQ(store.snapshot(scriptA), std::nullopt);
    // Reading takes the lock, which creates the lock file, but it does not write empty journal
    // files. The directory itself is created on the way.
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"mcp-activity.lock"});
    EXPECT_EQ(activityPosts(), 0u);
}

TEST_F(MCPActivityStoreTests, HandshakeWithABlankNameRecordsMCPClient) {
    // The name is nothing but whitespace, so trimming leaves it empty and the substitute name is
    // used; the key is that name in lower case.
    store.recordHandshake(" \t\n", std::nullopt, MCPTransportKind::http, true);
    MCPActivityState state = store.loadState();
    ASSERT_EQ(state.connectedClients.size(), 1u);
    const MCPClientConnectionRecord& record = state.connectedClients[0];
    EXPECT_EQ(record.clientName, "MCP Client");
    EXPECT_EQ(record.normalizedKey, "mcp client");
    // A handshake registers a client without counting as a tool call. The count starts at zero and
    // rises with touches and mutations.
    EXPECT_EQ(record.toolCallCount, 0);
    EXPECT_EQ(record.clientVersion, std::nullopt);
    EXPECT_EQ(record.transport, MCPTransportKind::http);
    EXPECT_EQ(record.firstConnectedAt, clock.now());
    EXPECT_EQ(record.lastSeenAt, clock.now());
    EXPECT_TRUE(state.recentActivities.empty());
    EXPECT_EQ(state.lastUpdatedAt, clock.now());

    std::vector<RecordingNotificationCenter::Post> posts = center.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, MorvaneIPCNotification::mcpActivityDidChange);
    // The post carries the storage directory in standardized form, so an expected value has to go
    // through the same function and not be the raw path.
    EXPECT_EQ(posts[0].object, MorvaneIPCNotification::standardizedPath(directory));
}

TEST_F(MCPActivityStoreTests, HandshakesShareOneRecordPerKey) {
    store.recordHandshake("Claude", std::string("1.0"), MCPTransportKind::stdio, false);
    const TimePoint first = clock.now();
    clock.advance(seconds(5));
    // Trimmed and lowered, this gives the key "claude", the same as the first handshake, so the
    // record is updated and not added. The newer spelling, transport and last-seen time replace
    // the old ones; the first connection time stays, and so does version 1.0, since none is given
    // here.
    store.recordHandshake("  claude ", std::nullopt, MCPTransportKind::http, false);

    MCPActivityState state = store.loadState();
    ASSERT_EQ(state.connectedClients.size(), 1u);
    const MCPClientConnectionRecord& record = state.connectedClients[0];
    EXPECT_EQ(record.clientName, "claude");
    EXPECT_EQ(record.normalizedKey, "claude");
    EXPECT_EQ(record.firstConnectedAt, first);
    EXPECT_EQ(record.lastSeenAt, clock.now());
    EXPECT_EQ(record.transport, MCPTransportKind::http);
    EXPECT_EQ(record.clientVersion, "1.0");
    EXPECT_EQ(activityPosts(), 0u);
}

// An empty string counts as no version, so a client that stops reporting one does not lose the
// version already known.
TEST_F(MCPActivityStoreTests, HandshakeVersionChangesOnlyWhenANonEmptyOneIsGiven) {
    struct Case {
        const char* name;
        std::optional<std::string> first, second, expected;
    };
    const Case cases[] = {
        {"empty keeps", "1.0", "", "1.0"},
        {"none keeps", "1.0", std::nullopt, "1.0"},
        {"new replaces", "1.0", "2.0", "2.0"},
        {"first one given later", std::nullopt, "3.1", "3.1"},
        {"never given", std::nullopt, std::nullopt, std::nullopt},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a client of its own, "Client 0" to "Client 4", so that a version stored
        // by one case cannot leak into the next through a shared key.
        const std::string client = "Client " + std::to_string(round++);
        store.recordHandshake(client, c.first, MCPTransportKind::stdio, false);
        store.recordHandshake(client, c.second, MCPTransportKind::stdio, false);
        MCPActivityState state = store.loadState();
        // Looked up by name, since the records of the earlier cases are in the same list.
        auto found = std::find_if(state.connectedClients.begin(), state.connectedClients.end(),
                                  [&](const auto& record) { return record.clientName == client; });
        ASSERT_NE(found, state.connectedClients.end());
        EXPECT_EQ(found->clientVersion, c.expected);
        EXPECT_EQ(found->toolCallCount, 0);
    }
}

TEST_F(MCPActivityStoreTests, ToolCallTouchCountsWithoutRenamingOrAddingEntries) {
    store.recordHandshake("claude", std::string("1.0"), MCPTransportKind::stdio, false);
    const TimePoint first = clock.now();
    clock.advance(seconds(1));
    // The key matches the existing record in spite of the capitals. Unlike a handshake or a
    // mutation, a touch leaves the displayed name as it was, so "claude" is still expected below,
    // while the transport and the last-seen time do change.
    store.recordToolCallTouch("CLAUDE", MCPTransportKind::http, true);
    store.recordToolCallTouch("CLAUDE", MCPTransportKind::http, false);
    // A touch from an unknown client creates its record with a count of 1, not 0. Both clients
    // were last seen in the same second, so the older record stays first.
    store.recordToolCallTouch("Cursor", MCPTransportKind::stdio, false);

    MCPActivityState state = store.loadState();
    ASSERT_EQ(state.connectedClients.size(), 2u);
    const MCPClientConnectionRecord& claude = state.connectedClients[0];
    EXPECT_EQ(claude.clientName, "claude");
    EXPECT_EQ(claude.clientVersion, "1.0");
    EXPECT_EQ(claude.toolCallCount, 2);
    EXPECT_EQ(claude.transport, MCPTransportKind::http);
    EXPECT_EQ(claude.firstConnectedAt, first);
    EXPECT_EQ(claude.lastSeenAt, clock.now());
    const MCPClientConnectionRecord& cursor = state.connectedClients[1];
    EXPECT_EQ(cursor.clientName, "Cursor");
    EXPECT_EQ(cursor.toolCallCount, 1);
    EXPECT_EQ(cursor.clientVersion, std::nullopt);
    EXPECT_TRUE(state.recentActivities.empty());
    // Of the three touches one asked for a notification.
    EXPECT_EQ(activityPosts(), 1u);
}

TEST_F(MCPActivityStoreTests, ToolCallCountStopsAtTheLargestValue) {
    // The count is read from a file that another program may have written.
    writeText(activityFile(), R"({"connectedClients": [{"clientName": "me", "normalizedKey": "me",
        "firstConnectedAt": "2025-03-14T09:26:53Z", "lastSeenAt": "2025-03-14T09:26:53Z",
        "toolCallCount": 9223372036854775807, "transport": "stdio"}],
        "lastUpdatedAt": "2025-03-14T09:26:53Z", "recentActivities": []})");
    store.recordToolCallTouch("me", MCPTransportKind::stdio, false);
    // Both calls would raise the count past 9223372036854775807, which for a signed integer is
    // undefined behaviour. The count has to stay at that value on the touch path and on the
    // mutation path alike, and the new entry must still be journaled.
    store.recordMutation("me", MCPTransportKind::stdio, MCPActivityAction::createdFolder, std::nullopt, "F",
                         std::nullopt, nullptr, false);
    const MCPActivityState state = storedState();
    ASSERT_EQ(state.connectedClients.size(), 1u);
    EXPECT_EQ(state.connectedClients[0].toolCallCount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(state.recentActivities.size(), 1u);
}

TEST_F(MCPActivityStoreTests, MutationWithoutPreviousDocumentStoresNoSnapshot) {
    store.recordHandshake("Claude", std::string("1.0"), MCPTransportKind::stdio, false);
    const TimePoint first = clock.now();
    clock.advance(seconds(2));
    const ScriptDocument document = documentNamed(scriptA, "Keynote");
    struct Case {
        const char* name;
        std::optional<UUID> scriptID;
        const ScriptDocument* previous;
    };
    // A snapshot needs both a script id and the previous document. Each case supplies one of the
    // two, so neither may return an id or create the snapshots file.
    const Case cases[] = {{"script id only", scriptA, nullptr}, {"document only", std::nullopt, &document}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.recordMutation(" CLAUDE\n", MCPTransportKind::http, MCPActivityAction::createdScript,
                                       c.scriptID, "  Keynote ", std::string("12 words"), c.previous, false),
                  std::nullopt);
        // The newest entry is at index 0. It is copied because the state is a temporary that is
        // gone at the end of this statement; a reference into it would dangle.
        MCPActivityEntry entry = storedState().recentActivities.at(0);
        EXPECT_EQ(entry.clientName, "CLAUDE");
        EXPECT_EQ(entry.transport, MCPTransportKind::http);
        EXPECT_EQ(entry.action, MCPActivityAction::createdScript);
        EXPECT_EQ(entry.scriptID, c.scriptID);
        EXPECT_EQ(entry.targetTitle, "  Keynote "); // exactly as given
        EXPECT_EQ(entry.detail, "12 words");
        EXPECT_EQ(entry.snapshotID, std::nullopt);
        EXPECT_FALSE(entry.wasReverted);
        EXPECT_EQ(entry.timestamp, clock.now());
    }
    EXPECT_FALSE(fs::exists(snapshotsFile()));
    MCPActivityState state = storedState();
    EXPECT_EQ(state.recentActivities.size(), 2u);
    // The clock did not move between the two mutations, so entry ids have to differ even for
    // changes made at the same time.
    EXPECT_NE(state.recentActivities[0].id, state.recentActivities[1].id);
    ASSERT_EQ(state.connectedClients.size(), 1u);
    // A mutation stores the trimmed spelling it was given as the client's name, as a handshake
    // does. The title, in contrast, was kept with its spaces.
    EXPECT_EQ(state.connectedClients[0].clientName, "CLAUDE");
    EXPECT_EQ(state.connectedClients[0].clientVersion, "1.0");
    EXPECT_EQ(state.connectedClients[0].firstConnectedAt, first);
    // The two mutations count as tool calls; the handshake before them adds nothing.
    EXPECT_EQ(state.connectedClients[0].toolCallCount, 2);
    EXPECT_EQ(activityPosts(), 0u);
}

TEST_F(MCPActivityStoreTests, MutationWithPreviousDocumentStoresTheSnapshotFirst) {
    // This entry has no snapshot, so the two lists end up with different lengths, three entries
    // against two snapshots. A link made by position instead of by id would show up below.
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::createdScript, scriptB, "Old",
                         std::nullopt, nullptr, false);
    const ScriptDocument before = documentNamed(scriptA, "Keynote draft");
    std::optional<UUID> first =
        store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                             "Keynote", std::string("2 replacements"), &before, true);
    clock.advance(seconds(1));
    std::optional<UUID> second =
        store.recordMutation("Cursor", MCPTransportKind::http, MCPActivityAction::updatedScript, scriptA,
                             "Keynote", std::nullopt, &before, true);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    std::vector<MCPScriptSnapshot> snapshots = storedSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    // Snapshots are kept newest first, like the entries, so the later id leads.
    EXPECT_EQ(snapshots[0].id, *second);
    EXPECT_EQ(snapshots[1].id, *first);
    EXPECT_EQ(snapshots[1].clientName, "Claude");
    EXPECT_EQ(snapshots[1].action, MCPActivityAction::editedScript);
    EXPECT_EQ(snapshots[1].scriptID, scriptA);
    // The clock moved after the first edit, so its snapshot still bears the starting time.
    EXPECT_EQ(snapshots[1].createdAt, at("2025-03-14T09:26:53Z"));
    EXPECT_EQ(snapshots[1].previousDocument, before);

    MCPActivityState state = storedState();
    ASSERT_EQ(state.recentActivities.size(), 3u);
    EXPECT_EQ(state.recentActivities[0].snapshotID, *second);
    EXPECT_EQ(state.recentActivities[1].snapshotID, *first);
    EXPECT_EQ(state.recentActivities[2].snapshotID, std::nullopt);
    EXPECT_EQ(store.snapshot(*first), snapshots[1]);
    EXPECT_EQ(store.loadSnapshots(), snapshots);
    // The first mutation was recorded with notification off, which leaves the two edits.
    EXPECT_EQ(activityPosts(), 2u);
}

TEST_F(MCPActivityStoreTests, EveryTimeOfOneRecordOperationIsTheSameNow) {
    TickingClock ticking(at("2025-03-14T09:26:53Z"));
    // This store shares the fixture's directory but runs on the ticking clock. If one operation
    // read the time twice, its stamps would lie a second apart and the comparisons below would
    // fail.
    MCPActivityStore ticked(directory, 25, 20, ticking, center);
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    ASSERT_TRUE(ticked.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::updatedScript,
                                      scriptA, "Keynote", std::nullopt, &before, true));
    MCPActivityState state = storedState();
    // The state's own update time serves as the reference, because the test cannot read the
    // ticking clock without advancing it.
    const TimePoint now = state.lastUpdatedAt;
    EXPECT_EQ(state.connectedClients.at(0).firstConnectedAt, now);
    EXPECT_EQ(state.connectedClients.at(0).lastSeenAt, now);
    EXPECT_EQ(state.recentActivities.at(0).timestamp, now);
    EXPECT_EQ(storedSnapshots().at(0).createdAt, now);

    ticked.recordHandshake("Cursor", std::nullopt, MCPTransportKind::http, false);
    state = storedState();
    // A new operation has to take a new time; reusing the one from the call before would fail
    // here.
    EXPECT_GT(state.lastUpdatedAt, now);
    // "Cursor" was seen later than "Claude", so the handshake also has to put the records in
    // order.
    EXPECT_EQ(state.connectedClients.at(0).clientName, "Cursor");
    EXPECT_EQ(state.connectedClients.at(0).firstConnectedAt, state.lastUpdatedAt);
    EXPECT_EQ(state.connectedClients.at(0).lastSeenAt, state.lastUpdatedAt);
}

TEST_F(MCPActivityStoreTests, ClientsAreOrderedByLastSeenWithAStableSort) {
    // Thirty clients seen in the same second keep the order in which they were added.
    std::vector<std::string> names;
    // The number matters: an unstable sort may happen to keep equal elements in order in a short
    // list, where implementations commonly use insertion sort, but need not do so for thirty.
    for (int index = 0; index < 30; ++index) {
        names.push_back("Client " + std::to_string(100 + index));
        store.recordHandshake(names.back(), std::nullopt, MCPTransportKind::stdio, false);
    }
    clock.advance(seconds(1));
    // "Client 115" is the sixteenth of the names 100 to 129, so it has to move from the middle to
    // the front while the 29 others close up in their old order.
    store.recordMutation("Client 115", MCPTransportKind::stdio, MCPActivityAction::createdFolder,
                         std::nullopt, "Talks", std::nullopt, nullptr, false);
    std::vector<std::string> expected{"Client 115"};
    for (const std::string& name : names) {
        if (name != "Client 115") {
            expected.push_back(name);
        }
    }
    std::vector<std::string> actual;
    for (const MCPClientConnectionRecord& record : storedState().connectedClients) {
        actual.push_back(record.clientName);
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(MCPActivityStoreTests, LaterContactComesFirst) {
    store.recordHandshake("A", std::nullopt, MCPTransportKind::stdio, false);
    clock.advance(seconds(1));
    // A mutation from a client that never shook hands creates its record, and that record has to
    // go ahead of the older one, not to the end.
    store.recordMutation("B", MCPTransportKind::stdio, MCPActivityAction::createdScript, scriptA, "T",
                         std::nullopt, nullptr, false);
    MCPActivityState state = storedState();
    ASSERT_EQ(state.connectedClients.size(), 2u);
    EXPECT_EQ(state.connectedClients[0].clientName, "B");
    EXPECT_EQ(state.connectedClients[1].clientName, "A");
}

TEST_F(MCPActivityStoreTests, LimitsKeepTheNewestEntriesAndSnapshots) {
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    // Change n puts its id at index n − 1; the index checks below rely on this.
    std::vector<UUID> snapshotIDs;
    for (int change = 1; change <= 26; ++change) {
        // Each change gets a second of its own, so no two entries share a time.
        clock.advance(seconds(1));
        std::optional<UUID> id =
            store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::updatedScript, scriptA,
                                 "Change " + std::to_string(change), std::nullopt, &before, false);
        ASSERT_TRUE(id);
        snapshotIDs.push_back(*id);
    }
    MCPActivityState state = storedState();
    // The 26th change pushes out the oldest entry, which leaves changes 26 down to 2.
    ASSERT_EQ(state.recentActivities.size(), 25u);
    EXPECT_EQ(state.recentActivities.front().targetTitle, "Change 26");
    EXPECT_EQ(state.recentActivities.back().targetTitle, "Change 2");
    // The count belongs to the client and not to the list, so dropping an entry does not lower it.
    EXPECT_EQ(state.connectedClients.at(0).toolCallCount, 26);
    std::vector<MCPScriptSnapshot> snapshots = storedSnapshots();
    ASSERT_EQ(snapshots.size(), 20u);
    EXPECT_EQ(snapshots.front().id, snapshotIDs[25]);
    // Twenty snapshots remain, those of changes 26 down to 7, and change 7 is at index 6.
    EXPECT_EQ(snapshots.back().id, snapshotIDs[6]);
    // The entry of change 2 still names its snapshot, which the limit has dropped.
    EXPECT_EQ(state.recentActivities.back().snapshotID, snapshotIDs[1]);
    EXPECT_EQ(store.snapshot(snapshotIDs[1]), std::nullopt);

    // Both limits are raised to 1 here, so each new record displaces the one before it. A separate
    // directory keeps the 25 entries written above out of the result.
    MCPActivityStore tiny(temporary.path() / "Tiny", 0, -5, clock, center);
    tiny.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::updatedScript, scriptA, "First",
                        std::nullopt, &before, false);
    std::optional<UUID> last =
        tiny.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::updatedScript, scriptA,
                            "Second", std::nullopt, &before, false);
    MCPActivityState tinyState = tiny.loadState();
    ASSERT_EQ(tinyState.recentActivities.size(), 1u);
    EXPECT_EQ(tinyState.recentActivities[0].targetTitle, "Second");
    std::vector<MCPScriptSnapshot> tinySnapshots = tiny.loadSnapshots();
    ASSERT_EQ(tinySnapshots.size(), 1u);
    // The comparison with an optional is also false when it is empty, so this checks as well that
    // the second mutation returned an id.
    EXPECT_EQ(tinySnapshots[0].id, last);
}

TEST_F(MCPActivityStoreTests, MarkSnapshotRevertedMarksMatchingEntriesAndAlwaysPosts) {
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    std::optional<UUID> first =
        store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                             "Keynote", std::nullopt, &before, false);
    std::optional<UUID> second =
        store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                             "Keynote", std::nullopt, &before, false);
    // This entry carries no snapshot id and must stay unmarked. Being the newest it takes index 0,
    // which puts the second edit at 1 and the first edit, the one to be marked, at 2.
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::createdFolder, std::nullopt,
                         "Talks", std::nullopt, nullptr, false);
    ASSERT_TRUE(first && second);

    clock.advance(seconds(10));
    store.markSnapshotReverted(*first);
    MCPActivityState state = storedState();
    EXPECT_EQ(state.lastUpdatedAt, clock.now());
    ASSERT_EQ(state.recentActivities.size(), 3u);
    EXPECT_FALSE(state.recentActivities[0].wasReverted);
    EXPECT_FALSE(state.recentActivities[1].wasReverted);
    EXPECT_TRUE(state.recentActivities[2].wasReverted);
    // The three mutations were silent, so the single post comes from the marking, which has no
    // parameter to turn it off.
    EXPECT_EQ(activityPosts(), 1u);

    // An id no entry carries still rewrites the file with a new time and posts.
    clock.advance(seconds(10));
    store.markSnapshotReverted(UUID::random());
    MCPActivityState unchanged = storedState();
    EXPECT_EQ(unchanged.lastUpdatedAt, clock.now());
    // With the one expected difference levelled out, comparing the whole states shows that nothing
    // else changed.
    unchanged.lastUpdatedAt = state.lastUpdatedAt;
    EXPECT_EQ(unchanged, state);
    EXPECT_EQ(activityPosts(), 2u);
}

TEST_F(MCPActivityStoreTests, ClearActivityHistoryKeepsClientsAndEmptiesFeedAndSnapshots) {
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    store.recordHandshake("Cursor", std::string("0.4"), MCPTransportKind::http, false);
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                         "Keynote", std::nullopt, &before, false);
    // Taken before the clock moves, so the comparison below also shows that clearing does not
    // count as contact: the last-seen times stay.
    const std::vector<MCPClientConnectionRecord> clients = storedState().connectedClients;
    clock.advance(seconds(3));
    store.clearActivityHistory();

    MCPActivityState state = storedState();
    EXPECT_EQ(state.connectedClients, clients);
    EXPECT_TRUE(state.recentActivities.empty());
    EXPECT_EQ(state.lastUpdatedAt, clock.now());
    // Clearing leaves a file with an empty array and does not delete it.
    EXPECT_EQ(JSONValue::parse(readText(snapshotsFile())), JSONValue::array({}));
    // Read as raw JSON, because the key itself has to be there with an empty array; a decoded
    // state might hide a missing key.
    EXPECT_EQ(JSONValue::parse(readText(activityFile())).member("recentActivities")->arrayValue()->size(),
              0u);
    EXPECT_EQ(activityPosts(), 1u);
}

TEST_F(MCPActivityStoreTests, WritesRemoveTheLeftoverTemporaryFilesOfTheFileTheyWrite) {
    fs::create_directories(directory);
    // One leftover for each journal file and one for a file this store does not own. Cleaning goes
    // by the name of the file being written, so each write may remove the first or the second but
    // never the third.
    for (const char* name :
         {".mcp-activity.json.tmp-0123456789abcdef", ".mcp-snapshots.json.tmp-00000000000000aa",
          ".library.json.tmp-0123456789abcdef"}) {
        writeText(directory / name, "left by a writer that died");
    }
    // A touch writes the activity file alone, so the snapshots leftover survives this step.
    store.recordToolCallTouch("Claude", MCPTransportKind::stdio, false);
    EXPECT_EQ(directoryEntries(), (std::vector<std::string>{".library.json.tmp-0123456789abcdef",
                                                            ".mcp-snapshots.json.tmp-00000000000000aa",
                                                            "mcp-activity.json", "mcp-activity.lock"}));
    const ScriptDocument document = documentNamed(scriptA, "Keynote");
    // With a script id and a previous document both files are written, and now the snapshots
    // leftover goes too. The one for library.json remains.
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::updatedScript, scriptA,
                         "Keynote", std::nullopt, &document, false);
    EXPECT_EQ(directoryEntries(),
              (std::vector<std::string>{".library.json.tmp-0123456789abcdef", "mcp-activity.json",
                                        "mcp-activity.lock", "mcp-snapshots.json"}));
}

TEST_F(MCPActivityStoreTests, FilesArePrettyPrintedWithSortedKeys) {
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    // The title has a slash, so its written form has to match the serializer's as well.
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                         "Key/note", std::string("1 replacement"), &before, false);
    for (const fs::path& file : {activityFile(), snapshotsFile()}) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = readText(file);
        // rfind with position 0 tests for a prefix: the file must begin with its own contents
        // serialized again in pretty style, and may have something after that, such as a final
        // newline.
        EXPECT_EQ(text.rfind(JSONValue::parse(text).serialized(JSONWriteStyle::pretty), 0), 0u) << text;
        EXPECT_NE(text.find('\n'), std::string::npos);
    }
}

TEST_F(MCPActivityStoreTests, FailedSnapshotWriteLeavesTheStateAlone) {
    store.recordHandshake("Claude", std::nullopt, MCPTransportKind::stdio, false);
    const std::string stateBefore = readText(activityFile());
    // A non-empty directory where the snapshots file belongs: it can be neither read nor replaced.
    fs::create_directories(snapshotsFile() / "occupied");
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    clock.advance(seconds(1));
    // The edit fails both times; the flag decides about the post alone.
    for (bool notify : {true, false}) {
        SCOPED_TRACE(notify);
        const std::size_t postsBefore = activityPosts();
        EXPECT_EQ(store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript,
                                       scriptA, "Keynote", std::nullopt, &before, notify),
                  std::nullopt);
        // Compared byte for byte: when the snapshot cannot be stored, no entry, count or time is
        // written either. Otherwise the feed would list a change that cannot be taken back.
        EXPECT_EQ(readText(activityFile()), stateBefore);
        EXPECT_EQ(activityPosts(), postsBefore + (notify ? 1 : 0));
    }
    EXPECT_TRUE(fs::is_directory(snapshotsFile() / "occupied"));
    // A change without a snapshot does not touch that file and is still journaled.
    store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::createdFolder, std::nullopt,
                         "Talks", std::nullopt, nullptr, false);
    // Only the folder entry is there; neither failed edit has left a trace.
    EXPECT_EQ(storedState().recentActivities.size(), 1u);
}

TEST_F(MCPActivityStoreTests, FailedStateWriteKeepsTheSnapshotAndReturnsItsID) {
    // The mirror image of the failed snapshot write: here the activity file's path is taken by a
    // non-empty directory, while the snapshots file can be written.
    fs::create_directories(activityFile() / "occupied");
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    std::optional<UUID> id =
        store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                             "Keynote", std::nullopt, &before, true);
    // The snapshot is stored before the state, so it exists even though the entry does not, and
    // the caller still gets the id to find it by.
    ASSERT_TRUE(id);
    EXPECT_EQ(store.snapshot(*id)->previousDocument, before);
    EXPECT_TRUE(fs::is_directory(activityFile() / "occupied"));
    // A path that cannot be read loads as an empty state, without an exception.
    EXPECT_TRUE(store.loadState().recentActivities.empty());
    EXPECT_EQ(activityPosts(), 1u);
}

TEST_F(MCPActivityStoreTests, LockFailureChangesNothingButStillPosts) {
    // A regular file stands where a parent directory is needed, so the storage directory and the
    // lock file inside it cannot be created.
    writeText(temporary.path() / "blocker", "a regular file");
    MCPActivityStore blocked(temporary.path() / "blocker" / "Morvane", 25, 20, clock, center);
    const ScriptDocument before = documentNamed(scriptA, "Keynote");

    blocked.recordHandshake("Claude", std::nullopt, MCPTransportKind::stdio, true);
    blocked.recordToolCallTouch("Claude", MCPTransportKind::stdio, true);
    EXPECT_EQ(blocked.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript,
                                     scriptA, "Keynote", std::nullopt, &before, true),
              std::nullopt);
    blocked.recordToolCallTouch("Claude", MCPTransportKind::stdio, false);
    // Any id will do here, since without the lock there is nothing to look it up in.
    blocked.markSnapshotReverted(scriptA);
    blocked.clearActivityHistory();
    // One post each for the handshake, the first touch, the mutation, the marking and the
    // clearing; the second touch asked for none.
    EXPECT_EQ(activityPosts(), 5u);

    // Reads do not report the missing lock either. They return an empty state stamped with the
    // current time.
    MCPActivityState state = blocked.loadState();
    EXPECT_TRUE(state.connectedClients.empty());
    EXPECT_EQ(state.lastUpdatedAt, clock.now());
    EXPECT_TRUE(blocked.loadSnapshots().empty());
    EXPECT_EQ(readText(temporary.path() / "blocker"), "a regular file");
}

// Posts a notification only after checking that nobody holds the journal's lock at that moment.
class LockProbingCenter final : public NotificationCenter {
public:
    explicit LockProbingCenter(fs::path lockFile) : lockFile_(std::move(lockFile)) {}
    void post(std::string_view, std::string_view, const NotificationUserInfo&) noexcept override {
        ++posts;
        // Opened without O_CREAT, so if the lock file is missing the post is not counted as
        // lock-free and the test fails. The file is opened anew because flock belongs to the open
        // file description: a lock held by the store in this same process still conflicts with
        // this one.
        int descriptor = ::open(lockFile_.c_str(), O_RDWR | O_CLOEXEC);
        // LOCK_NB makes the attempt fail at once if the lock is held. A blocking call would wait
        // for a store that is itself waiting for post() to return.
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            ++postsWithLockFree;
        }
        // Closing also drops the lock just taken, so the next operation of the store can get it.
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    int posts = 0;
    // Equal to posts when the lock was free at every notification.
    int postsWithLockFree = 0;

private:
    fs::path lockFile_;
};

TEST_F(MCPActivityStoreTests, NotificationsArePostedAfterTheLockIsReleased) {
    // The path has to match the store's own lock file, or the probe would test a lock nobody uses.
    LockProbingCenter probe(directory / "mcp-activity.lock");
    MCPActivityStore probed(directory, 25, 20, clock, probe);
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    probed.recordHandshake("Claude", std::nullopt, MCPTransportKind::stdio, true);
    probed.recordToolCallTouch("Claude", MCPTransportKind::stdio, true);
    std::optional<UUID> id =
        probed.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                              "Keynote", std::nullopt, &before, true);
    // The id is present because the mutation had both a script id and a previous document.
    probed.markSnapshotReverted(*id);
    probed.clearActivityHistory();
    EXPECT_EQ(probe.posts, 5);
    EXPECT_EQ(probe.postsWithLockFree, 5);
    // The journal never touches the library's lock.
    EXPECT_FALSE(fs::exists(directory / "library.lock"));
}

struct UnreadableCase {
    const char* name;
    const char* contents;
};
// Decoding fails at a different level in each case: an action name that is not known, a time with
// fractional seconds, and text that breaks off in the middle. The first two are well-formed JSON,
// and one bad value is enough to make the whole file undecodable.
const UnreadableCase undecodableStates[] = {
    {"unknown action",
     R"({"connectedClients": [], "lastUpdatedAt": "2025-03-14T09:00:00Z", "recentActivities": [
        {"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "timestamp": "2025-03-14T09:00:00Z", "clientName": "C",
         "transport": "stdio", "action": "archivedScript", "targetTitle": "T", "wasReverted": false}]})"},
    {"date with fraction",
     R"({"connectedClients": [], "recentActivities": [], "lastUpdatedAt": "2025-03-14T09:26:53.120Z"})"},
    {"not JSON", "{\"connectedClients\": ["},
};

TEST_F(MCPActivityStoreTests, ReadsTreatAnUndecodableJournalAsEmptyAndLeaveIt) {
    for (const UnreadableCase& c : undecodableStates) {
        SCOPED_TRACE(c.name);
        writeText(activityFile(), c.contents);
        // This snapshot has an id but lacks the other fields, so the second file fails to decode
        // too.
        writeText(snapshotsFile(), R"([{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF"}])");
        MCPActivityState state = store.loadState();
        EXPECT_TRUE(state.connectedClients.empty());
        EXPECT_TRUE(state.recentActivities.empty());
        EXPECT_EQ(state.lastUpdatedAt, clock.now());
        EXPECT_TRUE(store.loadSnapshots().empty());
        EXPECT_EQ(readText(activityFile()), c.contents);
        // No copy was moved aside: reading leaves both files in place, and the lock file is all
        // that was added.
        EXPECT_EQ(directoryEntries(),
                  (std::vector<std::string>{"mcp-activity.json", "mcp-activity.lock", "mcp-snapshots.json"}));
    }
}

TEST_F(MCPActivityStoreTests, ChangesMoveAnUndecodableJournalAsideAndStartAfresh) {
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    struct Operation {
        const char* name;
        // The recording methods can be called on a const store, since what they change is on disk.
        std::function<void(const MCPActivityStore&)> run;
        // What the fresh journal should hold afterwards. Marking and clearing name no client, so
        // they start an empty one.
        std::size_t clients, entries;
    };
    const Operation operations[] = {
        {"handshake",
         [](const auto& s) { s.recordHandshake("Claude", std::nullopt, MCPTransportKind::stdio, false); }, 1,
         0},
        {"touch", [](const auto& s) { s.recordToolCallTouch("Claude", MCPTransportKind::stdio, false); }, 1,
         0},
        {"mutation",
         [](const auto& s) {
             s.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::createdFolder,
                              std::nullopt, "Talks", std::nullopt, nullptr, false);
         },
         1, 1},
        {"mark", [](const auto& s) { s.markSnapshotReverted(scriptA); }, 0, 0},
        {"clear", [](const auto& s) { s.clearActivityHistory(); }, 0, 0},
    };
    for (const Operation& operation : operations) {
        for (const UnreadableCase& c : undecodableStates) {
            SCOPED_TRACE(std::string(operation.name) + ", " + c.name);
            // Removes the copy moved aside in the previous round as well. The clock stands still,
            // so a leftover copy would have the same name and the next one would get a suffix.
            fs::remove_all(directory);
            writeText(activityFile(), c.contents);
            operation.run(store);
            // The suffix is the clock's time, 09:26:53 on 14 March 2025 in UTC, written without
            // separators.
            const fs::path aside = directory / "mcp-activity.json.unreadable-20250314T092653Z";
            ASSERT_TRUE(fs::exists(aside));
            EXPECT_EQ(readText(aside), c.contents);
            MCPActivityState state = storedState();
            EXPECT_EQ(state.connectedClients.size(), operation.clients);
            EXPECT_EQ(state.recentActivities.size(), operation.entries);
            EXPECT_EQ(state.lastUpdatedAt, clock.now());
        }
    }
}

TEST_F(MCPActivityStoreTests, AnUndecodableSnapshotsFileIsMovedAsideNotReplaced) {
    const char* unknownAction = R"([{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "createdAt":
        "2025-03-14T09:00:00Z", "clientName": "C", "action": "archivedScript",
        "scriptID": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}])";
    const ScriptDocument before = documentNamed(scriptA, "Keynote");
    writeText(snapshotsFile(), unknownAction);
    // To add its snapshot the store first has to read the existing list. That fails to decode, so
    // the old file is renamed and a new list is started with this one snapshot.
    std::optional<UUID> id =
        store.recordMutation("Claude", MCPTransportKind::stdio, MCPActivityAction::editedScript, scriptA,
                             "Keynote", std::nullopt, &before, false);
    ASSERT_TRUE(id);
    EXPECT_EQ(readText(directory / "mcp-snapshots.json.unreadable-20250314T092653Z"), unknownAction);
    ASSERT_EQ(storedSnapshots().size(), 1u);
    EXPECT_EQ(storedSnapshots()[0].id, *id);

    // Again within the same second: the earlier copy is not overwritten.
    writeText(snapshotsFile(), "[oops");
    // Clearing does not need the old snapshots, yet it too keeps an undecodable file and does not
    // simply write the empty list over it.
    store.clearActivityHistory();
    EXPECT_EQ(readText(directory / "mcp-snapshots.json.unreadable-20250314T092653Z"), unknownAction);
    // The name without a number is already taken in this second, so the next copy gets "-2".
    EXPECT_EQ(readText(directory / "mcp-snapshots.json.unreadable-20250314T092653Z-2"), "[oops");
    EXPECT_EQ(JSONValue::parse(readText(snapshotsFile())), JSONValue::array({}));
}

TEST_F(MCPActivityStoreTests, AJournalPathThatCannotBeReadIsLeftAlone) {
    // A path that cannot be read is treated differently from contents that cannot be decoded:
    // nothing is moved aside, since the store cannot tell what is there.
    fs::create_directories(activityFile() / "occupied");
    store.recordHandshake("Claude", std::nullopt, MCPTransportKind::stdio, true);
    store.markSnapshotReverted(scriptA);
    EXPECT_TRUE(fs::is_directory(activityFile() / "occupied"));
    // Neither operation left a renamed copy or a temporary file behind.
    EXPECT_EQ(directoryEntries(), (std::vector<std::string>{"mcp-activity.json", "mcp-activity.lock"}));
    EXPECT_TRUE(store.loadState().connectedClients.empty());
    // Both operations fail to store anything and still post, as they do when the lock cannot be
    // taken.
    EXPECT_EQ(activityPosts(), 2u);
}

// Four processes journal 100 changes each at once while this one reads the files without the
// lock: no update is lost, and a reader never sees a half-written file.
TEST_F(MCPActivityStoreTests, ConcurrentProcessesLoseNoUpdate) {
    constexpr int processes = 4;
    constexpr int changesPerProcess = 100;
    // Created before the fork, so that it is there for the children and for the reading loop from
    // the start.
    fs::create_directories(directory);
    std::vector<pid_t> children;
    for (int worker = 0; worker < processes; ++worker) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordingNotificationCenter quiet;
            // Each child opens the journal for itself after the fork, so the processes share
            // nothing but the files. The system clock is used because a copied manual clock would
            // stand still.
            MCPActivityStore journal(directory, 25, 20, Clock::system(), quiet);
            const ScriptDocument before = documentNamed(scriptA, "Keynote");
            // A failed expectation in a child would not reach the parent's test result, so the
            // outcome travels in the exit status. The child leaves through _exit, which skips the
            // destructors and with them the removal of the temporary directory the others are
            // still using.
            int status = 0;
            for (int change = 0; change < changesPerProcess; ++change) {
                // Changes 0, 2, 4 and so on carry a snapshot, 50 for each worker, so writes to one
                // file and writes to both are interleaved.
                const bool withSnapshot = change % 2 == 0;
                std::optional<UUID> id =
                    journal.recordMutation("Worker " + std::to_string(worker), MCPTransportKind::stdio,
                                           MCPActivityAction::updatedScript, scriptA, "Keynote",
                                           std::to_string(change), withSnapshot ? &before : nullptr, true);
                // A missing id means a snapshot was not stored; an unexpected one means it was
                // stored without a document.
                if (id.has_value() != withSnapshot) {
                    status = 3;
                }
            }
            ::_exit(status);
        }
        children.push_back(child);
    }

    int reads = 0;
    int running = processes;
    while (running > 0) {
        // The reader takes no lock, so it relies on each write replacing the file as a whole. A
        // file written in place would now and then fail to parse here.
        for (const fs::path& file : {activityFile(), snapshotsFile()}) {
            std::string text;
            try {
                text = FileSystem::readFile(file);
            } catch (const FileError&) {
                continue; // not written yet
            }
            ++reads;
            if (file == activityFile()) {
                EXPECT_NO_THROW(MCPActivityState::fromJSON(JSONValue::parse(text))) << text;
            } else {
                EXPECT_NO_THROW(MCPScriptSnapshot::listFromJSON(JSONValue::parse(text))) << text;
            }
        }
        for (pid_t& child : children) {
            int status = 0;
            // WNOHANG returns 0 while the child is running, so the loop goes on reading in the
            // meantime.
            if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                // Marks the child as collected. The test for a positive id then skips it, which
                // matters because waitpid with −1 would wait for any child.
                child = -1;
                --running;
            }
        }
    }
    // Without a single successful read, the decoding checks above would have passed by never
    // running.
    EXPECT_GT(reads, 0);

    MCPActivityState state = storedState();
    ASSERT_EQ(state.connectedClients.size(), static_cast<std::size_t>(processes));
    std::int64_t total = 0;
    for (const MCPClientConnectionRecord& record : state.connectedClients) {
        SCOPED_TRACE(record.clientName);
        // This is where a lost update would show: if two processes read the same state and both
        // wrote it back, one count would end below 100.
        EXPECT_EQ(record.toolCallCount, changesPerProcess);
        total += record.toolCallCount;
    }
    // 4 × 100 = 400 changes in all.
    EXPECT_EQ(total, processes * changesPerProcess);
    // The limits hold across processes too: 25 of the 400 entries and 20 of the 200 snapshots
    // remain.
    EXPECT_EQ(state.recentActivities.size(), 25u);
    EXPECT_EQ(storedSnapshots().size(), 20u);
}

} // namespace
} // namespace morvane

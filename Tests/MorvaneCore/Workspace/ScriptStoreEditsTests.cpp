/*
 * Drives a script store through its lists, lookups, edits, deletions and snapshot reverts, and
 * checks both the state in memory and what reaches storage. Time comes from the fixture: clock
 * supplies the dates that changes are stamped with, and queue is moved by hand to let delayed
 * writes run. Tests take fingerprint() before a call and compare it afterwards to tell whether the
 * call wrote, and storedLibrary() to see what was written. Moving the clock between setup and
 * change is what makes a new stamp visible.
 */
#include "MorvaneCore/Text/Unicode.h"
#include "ScriptStoreFixture.h"

#include <algorithm>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fixture = morvane::testing::ScriptStoreFixture;

// Counts separators and adds one, so "a\nb" has 2 lines, an empty text has 1, and a final newline
// would add an empty last line.
std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

class ScriptStoreEditsTests : public Fixture {
protected:
    // A script updated `updated` seconds after the start; trashed at `deleted` when given.
    ScriptDocument dated(int number, std::string title, int updated, bool pinned = false,
                         std::optional<int> deleted = std::nullopt, std::optional<UUID> folder = std::nullopt,
                         std::string body = "Body.") const {
        ScriptDocument document = script(number, std::move(title), std::move(body), folder);
        // The dates are overwritten after building, so the order of the lists under test follows
        // the numbers given in a row.
        document.updatedAt = start() + std::chrono::seconds(updated);
        document.isPinned = pinned;
        if (deleted) {
            document.deletedAt = start() + std::chrono::seconds(*deleted);
        }
        return document;
    }

    // The store's scripts replaced (an assignment: nothing is saved).
    std::shared_ptr<ScriptStore> storeWith(std::vector<ScriptDocument> scripts) {
        auto store = makeStore();
        // The list goes in as given, in this order and with repeated ids kept, which the lookup
        // test relies on.
        store->setScripts(std::move(scripts));
        return store;
    }
};

// Sidebar lists put pinned scripts first and then sort by last edit, newest first. New pinned (30)
// and Old pinned (10) therefore precede Recent (40), and Recent twin, also at 40, stays behind
// Recent as in the store.
TEST_F(ScriptStoreEditsTests, SidebarListsFilterAndSortStably) {
    const UUID folder = id(50);
    auto store = storeWith({
        dated(1, "Old pinned", 10, true),
        dated(2, "Recent", 40),
        dated(3, "Recent twin", 40),
        dated(4, "New pinned", 30, true, std::nullopt, folder),
        dated(5, "Filed", 20, false, std::nullopt, folder, "Mentions the launch date"),
        // Trashed: deleted at 70 (edited at 5), at 60 (edited at 50) and at 80 (edited at 50 too).
        dated(6, "Trashed early edit", 5, false, 70, folder, "launch notes"),
        dated(7, "Trashed late edit", 50, false, 60),
        dated(8, "Trashed late edit twin", 50, false, 80),
    });
    struct Case {
        const char* name;
        SidebarCollection collection;
        std::string query;
        std::vector<std::string> expected;
    };
    // A query is trimmed, ignores case and matches title or body, but only within the chosen
    // collection: " LAUNCH " finds Filed by its body and not the trashed script that also says
    // launch.
    const Case cases[] = {
        {"all, a query of spaces only",
         SidebarCollection::allScripts(),
         "  \t\n ",
         {"New pinned", "Old pinned", "Recent", "Recent twin", "Filed"}},
        {"a folder", SidebarCollection::folder(folder), "", {"New pinned", "Filed"}},
        {"a folder id no script carries", SidebarCollection::folder(id(99)), "", {}},
        {"pinned", SidebarCollection::pinned(), "", {"New pinned", "Old pinned"}},
        {"recently deleted, by last edit, an equal one in deletion order",
         SidebarCollection::recentlyDeleted(),
         "",
         {"Trashed late edit twin", "Trashed late edit", "Trashed early edit"}},
        {"search in lower case, by body", SidebarCollection::allScripts(), " LAUNCH ", {"Filed"}},
        {"search by title", SidebarCollection::allScripts(), "twin", {"Recent twin"}},
        {"search matching a trashed script only", SidebarCollection::allScripts(), "notes", {}},
        {"the same search in recently deleted",
         SidebarCollection::recentlyDeleted(),
         "notes",
         {"Trashed early edit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(store->scripts(c.collection, c.query)), c.expected);
    }
    // Here the deletion dates 80, 70 and 60 decide. The sidebar's Recently Deleted goes by the
    // edit dates 50, 50 and 5 and uses the deletion date only to break the tie.
    EXPECT_EQ(titles(store->trashedScripts()),
              (std::vector<std::string>{"Trashed late edit twin", "Trashed early edit", "Trashed late edit"}))
        << "by deletion date";
    EXPECT_EQ(titles(store->pinnedScripts()), (std::vector<std::string>{"New pinned", "Old pinned"}));
    // Unlike the sidebar lists, this one keeps the store's own order and only leaves out trashed
    // scripts.
    EXPECT_EQ(titles(store->activeScripts()),
              (std::vector<std::string>{"Old pinned", "Recent", "Recent twin", "New pinned", "Filed"}));
    // Three scripts carry this folder id, but the trashed one is not counted.
    EXPECT_EQ(store->count(SidebarCollection::folder(folder)), 2);
    EXPECT_EQ(store->count(SidebarCollection::folder(id(99))), 0);
    EXPECT_EQ(store->count(SidebarCollection::recentlyDeleted()), 3);
    EXPECT_EQ(store->count(SidebarCollection::allScripts()), 5);
    EXPECT_EQ(SidebarCollection::folder(folder), SidebarCollection::folder(folder));
    // Two folder collections are equal only if their folder ids are, not merely because both are
    // folders.
    EXPECT_NE(SidebarCollection::folder(folder), SidebarCollection::folder(id(99)));
    EXPECT_NE(SidebarCollection::pinned(), SidebarCollection::allScripts());
}

// Two scripts share id 2, the first of them trashed. A lookup by id returns that first one, while
// the mirror URL skips it and belongs to the active copy at index 2.
TEST_F(ScriptStoreEditsTests, LookupsFindTrashedScriptsButMirrorsOnlyActiveOnes) {
    auto store =
        storeWith({dated(1, "Active", 1), dated(2, "Trashed", 1, false, 3), dated(2, "Second copy", 1)});
    EXPECT_FALSE(store->script(std::nullopt).has_value());
    EXPECT_FALSE(store->script(id(3)).has_value());
    ASSERT_TRUE(store->script(id(2)).has_value());
    EXPECT_EQ(store->script(id(2))->title, "Trashed") << "the first script with the id";
    EXPECT_EQ(store->mirroredMarkdownURL(id(1)), store->repository().mirrorFileURL(store->scripts()[0]));
    EXPECT_EQ(store->mirroredMarkdownURL(id(2)), store->repository().mirrorFileURL(store->scripts()[2]))
        << "the first active script with the id";
    // Trashing leaves script 1 in the store but without an active copy, so it no longer has a
    // mirror URL.
    store->trashScript(id(1));
    EXPECT_FALSE(store->mirroredMarkdownURL(id(1)).has_value());
}

TEST_F(ScriptStoreEditsTests, ScriptChangesSetTheirMembersAndStampTheUpdateTime) {
    // Scripts 1 plain, 2 pinned, 3 trashed, 4 filed; all updated one second after the start.
    const UUID folder = id(40);
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the folder is passed in
        // as an argument.
        void (*change)(ScriptStore&, UUID folder);
        int target;
        std::optional<UUID> folderID;
        bool isPinned;
        bool trashed;
        // Tells whether the change stamps updatedAt with the clock's time. Trashing is the one
        // change in the table that does not, so a script's last edit date survives its deletion.
        bool updatedNow;
    };
    const Case cases[] = {
        {"togglePin", [](ScriptStore& s, UUID) { s.togglePin(id(1)); }, 1, std::nullopt, true, false, true},
        {"trashScript unpins and keeps the update time", [](ScriptStore& s, UUID) { s.trashScript(id(2)); },
         2, std::nullopt, false, true, false},
        {"togglePin on a trashed script", [](ScriptStore& s, UUID) { s.togglePin(id(3)); }, 3, std::nullopt,
         true, true, true},
        {"restoreScript", [](ScriptStore& s, UUID) { s.restoreScript(id(3)); }, 3, std::nullopt, false, false,
         true},
        {"moveScript brings a trashed script back", [](ScriptStore& s, UUID f) { s.moveScript(id(3), f); }, 3,
         folder, false, false, true},
        {"moveScript to unfiled", [](ScriptStore& s, UUID) { s.moveScript(id(4), std::nullopt); }, 4,
         std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with empty storage, so a library saved by the case before cannot pass
        // for this one's.
        fs::remove_all(storage);
        auto store =
            storeWith({dated(1, "Plain", 1), dated(2, "Pinned", 1, true), dated(3, "Trashed", 1, false, 2),
                       dated(4, "Filed", 1, false, std::nullopt, folder)});
        // The scripts were updated at 1 s, so a stamp of 100 s can only come from the change
        // below.
        clock.set(start() + 100s);
        c.change(*store, folder);
        const std::optional<ScriptDocument> target = store->script(id(c.target));
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->folderID, c.folderID);
        EXPECT_EQ(target->isPinned, c.isPinned);
        EXPECT_EQ(target->isTrashed(), c.trashed);
        EXPECT_EQ(target->updatedAt == start() + 100s, c.updatedNow);
        for (const ScriptDocument& other : store->scripts()) {
            if (other.id != target->id) {
                EXPECT_EQ(other.updatedAt, start() + 1s) << other.title << " is left alone";
            }
        }
        // Checked before the next line dereferences it.
        ASSERT_TRUE(storedLibrary().has_value());
        EXPECT_EQ(storedLibrary()->scripts, store->scripts()) << "saved";
    }
    // A pinned script moved to Recently Deleted and pinned again there is in no pinned list.
    auto store = storeWith({dated(1, "Pinned", 1, true)});
    store->trashScript(id(1));
    EXPECT_FALSE(store->script(id(1))->isPinned);
    store->togglePin(id(1));
    EXPECT_TRUE(store->script(id(1))->isPinned);
    EXPECT_TRUE(store->pinnedScripts().empty());
    EXPECT_TRUE(store->scripts(SidebarCollection::pinned(), "").empty());
    EXPECT_EQ(titles(store->scripts(SidebarCollection::recentlyDeleted(), "")),
              std::vector<std::string>{"Pinned"});
}

// An absent argument leaves its member alone, and a value equal to the current one does nothing.
// The pace is limited to 60 through 260, so 20 becomes 60 and 400 becomes 260. A real change also
// sets updatedAt, which is one more notification: 2 for the pace alone, 3 for title and body
// together.
TEST_F(ScriptStoreEditsTests, UpdateScriptSetsOnlyWhatDiffersAndClampsThePace) {
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> body;
        std::optional<std::int64_t> pace;
        std::int64_t expectedPace;
        int notifications; // one per member set
        bool saved;
    };
    const Case cases[] = {
        {"pace 20", std::nullopt, std::nullopt, 20, 60, 2, true},
        {"pace 400", std::nullopt, std::nullopt, 400, 260, 2, true},
        {"the current title and body, no pace", std::string("Caf\u00e9"), std::string("Body."), std::nullopt,
         145, 0, false},
        {"the current pace", std::nullopt, std::nullopt, 145, 145, 0, false},
        {"a canonically equal title", std::string("Cafe\u0301"), std::nullopt, std::nullopt, 145, 0, false},
        {"title and body", std::string("New"), std::string("New body"), std::nullopt, 145, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        auto store = makeStore();
        // The title is stored in composed form; the case that passes e with a combining accent
        // must count as the same title and write nothing.
        const ScriptDocument created = store->createScript(std::nullopt, "Caf\u00e9", "Body.");
        const auto written = fingerprint();
        // Without this step a new updatedAt would equal the old one, and the check for a changed
        // date could not see it.
        clock.advance(10s);
        int notifications = 0;
        ObservationTracker reader([&] { ++notifications; });
        reader.track([&] { store->scripts(); });
        // The last argument false makes the store write before the call returns, so the
        // fingerprint can be compared at once.
        store->updateScript(created.id, c.title, c.body, c.pace, false);
        EXPECT_EQ(store->scripts()[0].targetWPM, c.expectedPace);
        EXPECT_EQ(notifications, c.notifications);
        // An update that changes nothing must leave the date and the stored files alone; one that
        // changes something must touch both.
        EXPECT_EQ(store->scripts()[0].updatedAt != created.updatedAt, c.saved);
        EXPECT_EQ(fingerprint() != written, c.saved);
    }
    // Five typed updates within 400 ms write once.
    auto store = makeStore();
    const ScriptDocument typed = store->createScript(std::nullopt, "Typing", "");
    const auto beforeTyping = fingerprint();
    std::string body;
    for (int key = 0; key < 5; ++key) {
        body.push_back(static_cast<char>('a' + key));
        // With true the write is put off, so the storage stays as it was during all five updates
        // although the store already holds the new body.
        store->updateScript(typed.id, std::nullopt, body, std::nullopt, true);
        queue.advance(50ms);
        EXPECT_EQ(fingerprint(), beforeTyping);
    }
    // The five updates fall at 0, 50, 100, 150 and 200 ms and the loop ends at 250 ms. This moves
    // the queue to 600 ms, 400 ms after the last update, by which time the write must have run.
    queue.advance(350ms);
    const auto afterTyping = fingerprint();
    EXPECT_NE(afterTyping, beforeTyping);
    // New scripts go to the front of the list, so index 0 is the one typed into, and the single
    // write holds its latest text.
    EXPECT_EQ(storedLibrary()->scripts[0].body, "abcde");
    // No second write may still be waiting from the earlier updates.
    queue.advance(1s);
    EXPECT_EQ(fingerprint(), afterTyping);
    // An unknown id is ignored without a write, unlike the folder and permanent deletions tested
    // below.
    store->updateScript(id(77), std::string("No such script"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(fingerprint(), afterTyping);
}

// Names are trimmed, and one that ends up empty becomes "New Folder" on creation but cancels a
// rename. The symbol is kept as given, even when empty.
TEST_F(ScriptStoreEditsTests, FolderChangesAndTheirTombstones) {
    auto store = makeStore();
    const ScriptFolder a = store->createFolder("A", "star");
    const ScriptFolder b = store->createFolder("  ", "");
    const ScriptFolder c = store->createFolder(" C ", "bolt");
    EXPECT_EQ(b.name, "New Folder");
    EXPECT_EQ(b.symbol, "");
    EXPECT_EQ(b.accentHex, "#D97706");
    EXPECT_EQ(c.name, "C");
    EXPECT_EQ((std::vector<std::int64_t>{a.sortOrder, b.sortOrder, c.sortOrder}),
              (std::vector<std::int64_t>{0, 1, 2}));

    clock.advance(5s);
    auto written = fingerprint();
    store->renameFolder(a.id, "   ");
    EXPECT_EQ(fingerprint(), written) << "an empty trimmed name changes and writes nothing";
    EXPECT_EQ(store->folders()[0].updatedAt, a.updatedAt);
    // A rename does not compare names: giving the current one still stamps the folder and writes.
    store->renameFolder(a.id, "A");
    EXPECT_NE(fingerprint(), written) << "the current name still writes";
    EXPECT_EQ(store->folders()[0].updatedAt, start() + 5s);

    store->createScript(b.id, "Filed", "Body");
    // One of the two filed scripts goes to the trash, to show that deleting the folder unfiles
    // trashed scripts as well.
    const ScriptDocument trashedFiled = store->createScript(b.id, "Trashed", "Body");
    store->trashScript(trashedFiled.id);
    clock.advance(5s);
    store->deleteFolder(b.id);
    std::vector<std::int64_t> orders;
    for (const ScriptFolder& folder : store->folders()) {
        orders.push_back(folder.sortOrder);
    }
    // Deleting the middle folder leaves 0 and 2; the remaining folders are not renumbered.
    EXPECT_EQ(orders, (std::vector<std::int64_t>{0, 2})) << "gaps stay";
    EXPECT_EQ(store->deletedFolderTombstones().at(b.id), start() + 10s);
    for (const ScriptDocument& script : store->scripts()) {
        SCOPED_TRACE(script.title);
        EXPECT_FALSE(script.folderID.has_value());
        EXPECT_EQ(script.updatedAt, start() + 10s);
    }
    EXPECT_EQ(store->scripts().size(), 2u) << "scripts are never deleted with their folder";

    written = fingerprint();
    // The deletion is recorded even though no such folder exists, so the tombstone alone changes
    // the stored library.
    store->deleteFolder(id(99));
    EXPECT_NE(fingerprint(), written) << "an unknown id still writes";
    EXPECT_TRUE(store->deletedFolderTombstones().contains(id(99)));
    EXPECT_EQ(storedLibrary()->deletedFolderTombstones, store->deletedFolderTombstones());
}

// A tombstone is recorded for every id asked for, whether or not the store holds it, and carries
// the time of the deletion.
TEST_F(ScriptStoreEditsTests, PermanentDeletionsRecordTombstonesAndAlwaysWrite) {
    auto store = storeWith(
        {dated(1, "Active", 1), dated(2, "Trashed A", 1, false, 2), dated(3, "Trashed B", 1, false, 3)});
    clock.set(start() + 60s);
    store->permanentlyDeleteScript(id(99));
    EXPECT_EQ(store->deletedScriptTombstones().at(id(99)), start() + 60s);
    EXPECT_EQ(store->scripts().size(), 3u);
    store->emptyTrash();
    EXPECT_EQ(titles(store->scripts()), std::vector<std::string>{"Active"});
    // One for the unknown id 99 and one each for the trashed scripts 2 and 3.
    EXPECT_EQ(store->deletedScriptTombstones().size(), 3u);
    EXPECT_EQ(store->deletedScriptTombstones().at(id(2)), start() + 60s);
    const auto written = fingerprint();
    store->emptyTrash();
    EXPECT_NE(fingerprint(), written) << "emptying an empty trash writes the library unchanged";
    // This script is active, so permanent deletion does not require a script to be in the trash
    // first.
    store->permanentlyDeleteScript(id(1));
    EXPECT_TRUE(store->scripts().empty());
    EXPECT_EQ(storedLibrary()->deletedScriptTombstones, store->deletedScriptTombstones());
}

// Both members are set in one call and the reader hears of it once. The font size is limited
// afterwards, so 99 ends up as 40 in memory and in storage.
TEST_F(ScriptStoreEditsTests, SettingsChangesAreClampedAndSaved) {
    auto store = makeStore();
    int notifications = 0;
    ObservationTracker reader([&] { ++notifications; });
    reader.track([&] { store->settings(); });
    store->updateSettings([](PrompterSettings& settings) {
        settings.fontSize = 99;
        settings.hoverToPause = false;
    });
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store->settings().fontSize, 40);
    EXPECT_FALSE(store->settings().hoverToPause);
    EXPECT_EQ(storedLibrary()->settings, store->settings());
}

TEST_F(ScriptStoreEditsTests, RevertingASnapshotRestoresThePreviousDocument) {
    auto store = makeStore();
    const ScriptDocument kept = store->createScript(std::nullopt, "Kept", "Body");
    const ScriptDocument edited = store->createScript(std::nullopt, "Edited by AI", "New body");
    // Copied from the edited script and so sharing its id, which is how the revert finds the
    // document to replace.
    ScriptDocument before = edited;
    before.title = "Before the AI";
    before.isPinned = true;
    ScriptDocument goneForGood = kept;
    // The store holds no script with this id, so reverting to this document has to bring it back
    // as a new entry.
    goneForGood.id = id(5);
    goneForGood.title = "Gone for good";
    clock.advance(30s);

    // The earlier document replaces the current one under the same id, so the count stays at two.
    // updatedAt becomes the time of the revert, not the earlier date.
    const auto restored = store->revertSnapshot(
        {id(70), start(), "Claude", MCPActivityAction::editedScript, edited.id, before});
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->updatedAt, start() + 30s);
    EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Before the AI", "Kept"}));
    EXPECT_TRUE(store->scripts()[0].isPinned);

    // With nothing to replace, the document is inserted at the front of the list.
    store->revertSnapshot({id(71), start(), "Claude", MCPActivityAction::editedScript, id(5), goneForGood});
    EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Gone for good", "Before the AI", "Kept"}));
    EXPECT_EQ(storedLibrary()->scripts, store->scripts());

    const auto written = fingerprint();
    // This snapshot carries no earlier document, so there is nothing to restore: the result is
    // empty and nothing is written.
    EXPECT_FALSE(store->revertSnapshot({id(72), start(), "Claude", MCPActivityAction::createdScript, id(6)})
                     .has_value());
    EXPECT_EQ(fingerprint(), written);
    EXPECT_EQ(store->scripts().size(), 3u);
}

TEST_F(ScriptStoreEditsTests, TheStarterLibraryHoldsThreeFoldersAndThreeScriptsExactly) {
    // Moves the clock away from the start, so the dates below prove that the starter library takes
    // its time from the clock when it is made.
    clock.advance(10s);
    auto store = makeStore(true);
    const auto& folders = store->folders();
    ASSERT_EQ(folders.size(), 3u);
    const std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> expectedFolders = {
        {"Videos", "video", "#D97706", 0},
        {"Client Calls", "person.2", "#0EA5E9", 1},
        {"Keynotes", "sparkles", "#10B981", 2}};
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(std::make_tuple(folders[index].name, folders[index].symbol, folders[index].accentHex,
                                  folders[index].sortOrder),
                  expectedFolders[index]);
        EXPECT_EQ(folders[index].createdAt, start() + 10s);
        EXPECT_EQ(folders[index].updatedAt, folders[index].createdAt);
    }
    struct Expected {
        const char* title;
        // Index into the store's folders, compared through the id found there.
        std::size_t folder;
        bool pinned;
        // How long before the library was made the script claims to be created, and below it
        // updated: 7200 s and 600 s put the first script two hours and ten minutes back.
        std::chrono::seconds created;
        std::chrono::seconds updated;
        std::int64_t wpm;
        // Together with the line count and the first line, this pins the text without repeating it
        // here.
        std::size_t characters;
        std::size_t lines;
        const char* firstLine;
    };
    const Expected expected[] = {
        {"Product Launch Walkthrough", 0, true, 7200s, 600s, 145, 986, 12, "# Opening Hook\n"},
        {"Q4 Architecture Review", 1, false, 86400s, 18000s, 140, 631, 12, "# Context & Goals\n"},
        {"30-Second Intro Pitch", 2, false, 259200s, 172800s, 150, 344, 4, "# Elevator Intro\n"},
    };
    const auto& scripts = store->scripts();
    // Stops the test here if the count is wrong, since the loop indexes three entries.
    ASSERT_EQ(scripts.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const ScriptDocument& script = scripts[index];
        const Expected& e = expected[index];
        SCOPED_TRACE(e.title);
        EXPECT_EQ(script.title, e.title);
        EXPECT_EQ(script.folderID, folders[e.folder].id);
        EXPECT_EQ(script.isPinned, e.pinned);
        EXPECT_EQ(start() + 10s - script.createdAt, e.created);
        EXPECT_EQ(start() + 10s - script.updatedAt, e.updated);
        EXPECT_FALSE(script.deletedAt.has_value());
        EXPECT_EQ(script.targetWPM, e.wpm);
        EXPECT_EQ(Unicode::characterCount(script.body), e.characters);
        EXPECT_EQ(lineCount(script.body), e.lines);
        EXPECT_TRUE(script.body.starts_with(e.firstLine));
        // No trailing newline, so the line counts above contain no empty last line.
        EXPECT_NE(script.body.back(), '\n');
    }
    EXPECT_EQ(titles(store->scripts(SidebarCollection::allScripts(), "launch")),
              std::vector<std::string>{"Product Launch Walkthrough"});
    // A default-made directory_iterator is the end position, so this counts the entries: one for
    // each starter script, already there once the store is made.
    EXPECT_EQ(std::distance(fs::directory_iterator(storage / "Scripts"), fs::directory_iterator()), 3);
}

} // namespace
} // namespace morvane

/*
 * Drives the script-writing tools by name with JSON arguments and checks four effects of a call:
 * the answer, the stored library, the newest journal entry and the notifications posted. Tests
 * usually save a small known library, make a call, then read the library back from the store, so
 * they see what was persisted and not just what was answered. The handler, clock and notification
 * center come from the fixture and are shared within a test, so posts and journal entries add up
 * until they are cleared or counted. Failed calls are checked by their exact message. The last two
 * tests use a second handler with notifications off on the same directory and center.
 */
#include "MorvaneCore/Models/MCPActivityAction.h"
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "WriteToolsFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane::testing {
namespace {

class ScriptWriteToolsTests : public WriteToolsFixture {
protected:
    // A library of an unfiled script 1, a pinned script 2 in folder 10 ("Ideas"), and script 3 in
    // Recently Deleted (pinned, in folder 10).
    void saveStandardLibrary() {
        PersistedLibrary library;
        library.folders = {folder(10, "Ideas", 0)};
        // The last argument is the update time in seconds on the at() scale; the trash test relies
        // on this 5 surviving.
        ScriptDocument second = script(2, "Second", "# Part\nTwo words.", 5);
        second.folderID = id(10);
        second.isPinned = true;
        second.targetWPM = 180;
        ScriptDocument trashed = script(3, "Old", "Old body here.", 7);
        trashed.folderID = id(10);
        // Pinned and deleted at once is a state that trash_script does not produce, since it
        // unpins. It is set here so that restoring can be seen to keep the pin and duplicating to
        // drop it.
        trashed.isPinned = true;
        trashed.deletedAt = at(8);
        library.scripts = {script(1, "First", "One two three.", 3), second, trashed};
        save(library);
    }

    // Builds the arguments object around a script id. The extra text holds JSON members without a
    // leading comma or braces: passing "folder_id":null for script 2 gives an object with
    // script_id followed by folder_id. Empty text adds no comma, which keeps the JSON valid.
    std::string argumentsFor(int number, std::string_view more = "") const {
        std::string arguments = R"({"script_id":")" + idText(number) + "\"";
        if (!more.empty()) {
            arguments += ",";
            arguments += more;
        }
        return arguments + "}";
    }

    // The time that calls are expected to stamp while the clock has not been advanced. It is later
    // than every date in the standard library, so a fresh stamp cannot be mistaken for an old one.
    const TimePoint now = at(10'000);
};

// --- create_script ----------------------------------------------------------------------------

TEST_F(ScriptWriteToolsTests, CreateScriptStoresNewScriptFirstAndAnswersItsDetail) {
    // Folder 10 must exist first, because "ideas" is expected to match "Ideas" regardless of case.
    saveStandardLibrary();
    JSONValue result = call("create_script", R"({"title":"  Launch  ","body":"# Hook\nHello **big** world.",
        "folder_name":"ideas","pinned":true})");
    const UUID created = uuid(result);

    PersistedLibrary library = stored();
    ASSERT_EQ(library.scripts.size(), 4u);
    const ScriptDocument& first = library.scripts.front();
    EXPECT_EQ(first.id, created);
    EXPECT_NE(created, id(1));
    EXPECT_EQ(first.title, "  Launch  "); // stored as sent, not trimmed
    EXPECT_EQ(first.body, "# Hook\nHello **big** world.");
    EXPECT_EQ(first.folderID, id(10));
    EXPECT_TRUE(first.isPinned);
    EXPECT_EQ(first.createdAt, now);
    EXPECT_EQ(first.updatedAt, now);
    EXPECT_FALSE(first.deletedAt.has_value());
    // No pace was sent, so the default applies.
    EXPECT_EQ(first.targetWPM, 145);
    EXPECT_EQ(library.scripts[1].id, id(1)); // the others keep their order

    // The answer must equal the detail view of the stored script, which ties the reply to what was
    // saved. The folder map is taken from the library as read back after the call.
    EXPECT_EQ(result, ScriptViews::scriptDetailJSON(first, ScriptViews::folderNameMap(library),
                                                    handler.repository()));
    EXPECT_EQ(member(result, "folder_name"), JSONValue("Ideas"));
    EXPECT_TRUE(std::filesystem::exists(handler.repository().mirrorFileURL(first)));

    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::createdScript);
    EXPECT_EQ(entry.scriptID, created);
    // The journal uses the trimmed title although the script keeps its spaces. The word count
    // skips the heading, leaving Hello, big and world. There is no snapshot because a new script
    // has no earlier state to keep.
    EXPECT_EQ(entry.targetTitle, "Launch");
    EXPECT_EQ(entry.detail, "3 words");
    EXPECT_EQ(entry.snapshotID, std::nullopt);
    EXPECT_EQ(entry.clientName, "Claude");
}

TEST_F(ScriptWriteToolsTests, CreateScriptClampsPace) {
    struct Case {
        const char* name;
        const char* pace; // JSON text of "target_wpm", or empty for none
        std::int64_t stored;
    };
    // Numbers are cut to a whole number and held within 60 to 260: 145.9 becomes 145, 10 and -3.5
    // become 60, and 1000 becomes 260. Text and null are not numbers, so they give the default
    // 145, just as a missing key does; the text "150" is not parsed.
    const Case cases[] = {
        {"absent", "", 145},        {"below the range", "10", 60}, {"above the range", "1000", 260},
        {"fraction", "145.9", 145}, {"text", "\"150\"", 145},      {"null", "null", 145},
        {"lowest", "60", 60},       {"highest", "260", 260},       {"negative fraction", "-3.5", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = std::string(
            *c.pace ? R"({"title":"P","target_wpm":)" + std::string(c.pace) + "}" : R"({"title":"P"})");
        JSONValue result = call("create_script", arguments);
        // std::int64_t is a different built-in type from one platform to another, so the cast
        // settles which one reaches JSONValue.
        EXPECT_EQ(member(result, "target_wpm"), JSONValue(static_cast<long long>(c.stored)));
        EXPECT_EQ(storedScript(uuid(result)).targetWPM, c.stored);
    }
}

// Values of the wrong type count as absent instead of failing the call. The stored title stays
// empty, as raw_title shows; "Untitled Script" is put in its place only for display and in the
// journal.
TEST_F(ScriptWriteToolsTests, CreateScriptWithoutTitleOrBodyIsUntitled) {
    JSONValue result = call("create_script", R"({"title":5,"body":null})");
    EXPECT_EQ(member(result, "title"), JSONValue("Untitled Script"));
    EXPECT_EQ(member(result, "raw_title"), JSONValue(""));
    EXPECT_EQ(member(result, "body"), JSONValue(""));
    EXPECT_EQ(latestEntry().detail, "0 words");
    EXPECT_EQ(latestEntry().targetTitle, "Untitled Script");
}

TEST_F(ScriptWriteToolsTests, CreateScriptCreatesMissingFolderOnlyWhenAsked) {
    saveStandardLibrary();
    expectRefused(
        "create_script", R"({"title":"T","folder_name":"Podcasts"})",
        "No folder named \"Podcasts\". Pass create_folder_if_missing: true or call create_folder first.");
    expectRefused("create_script", R"({"title":"T","folder_id":"not-a-uuid"})",
                  "Invalid folder_id UUID: not-a-uuid");

    // The name is trimmed before the folder is created.
    JSONValue result =
        call("create_script", R"({"title":"T","folder_name":" Podcasts ","create_folder_if_missing":true})");
    PersistedLibrary library = stored();
    // Two folders, Ideas and Podcasts, also show that the refused calls above left none behind.
    // The new one goes last, with sort order 1 following the 0 of Ideas.
    ASSERT_EQ(library.folders.size(), 2u);
    EXPECT_EQ(library.folders[1].name, "Podcasts");
    EXPECT_EQ(library.folders[1].sortOrder, 1);
    EXPECT_EQ(library.scripts.front().folderID, library.folders[1].id);
    EXPECT_EQ(member(result, "folder_name"), JSONValue("Podcasts"));
}

// The journal's notification, then the library-changed notification, then the select request,
// each with the library's path and the keys of its kind.
TEST_F(ScriptWriteToolsTests, CreateScriptAnnouncesInOrderAndSelectsWhenAsked) {
    JSONValue result = call("create_script", R"({"title":"Hi","body":"a b","open_in_morvane":true})");
    const std::string scriptID = uuid(result).uuidString();
    const std::vector<Post> posts = center.posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].name, IPC::mcpActivityDidChange);
    // The whole post is compared, so an extra key would fail as well as a missing one. A creation
    // carries no snapshotID, unlike an update. The handler runs inside the test process, hence
    // getpid() as the source.
    EXPECT_EQ(posts[1], (Post{std::string(IPC::libraryDidChange), storagePath(),
                              NotificationUserInfo{
                                  {"storagePath", storagePath()},
                                  {"sourcePID", static_cast<std::int32_t>(::getpid())},
                                  {"clientName", std::string("Claude")},
                                  {"scriptID", scriptID},
                                  {"action", std::string("createdScript")},
                              }}));
    EXPECT_EQ(posts[2], (Post{std::string(IPC::selectScriptRequest), storagePath(),
                              NotificationUserInfo{{"storagePath", storagePath()}, {"scriptID", scriptID}}}));

    // Clearing drops the first call's posts. The text "yes" is not the boolean true, so the second
    // call must post no select request.
    center.clear();
    call("create_script", R"({"title":"Quiet","open_in_morvane":"yes"})");
    EXPECT_EQ(postNames(), (std::vector<std::string>{std::string(IPC::mcpActivityDidChange),
                                                     std::string(IPC::libraryDidChange)}));
}

// --- update_script ----------------------------------------------------------------------------

TEST_F(ScriptWriteToolsTests, UpdateScriptWithOnlyIdTouchesAndSnapshots) {
    // An update that names no field is still an update: it stamps the time, journals, and takes a
    // snapshot of the script as it was before the call.
    saveStandardLibrary();
    const ScriptDocument before = storedScript(2);
    call("update_script", argumentsFor(2));

    ScriptDocument after = storedScript(2);
    EXPECT_EQ(after.updatedAt, now);
    // Putting the old time back lets one comparison of the whole document prove that no other
    // field changed.
    after.updatedAt = before.updatedAt;
    EXPECT_EQ(after, before);

    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::updatedScript);
    EXPECT_EQ(entry.detail, "2 words");
    ASSERT_TRUE(entry.snapshotID.has_value());
    std::optional<MCPScriptSnapshot> snapshot = handler.activityStore().snapshot(*entry.snapshotID);
    ASSERT_TRUE(snapshot.has_value());
    // The snapshot must hold the state before the call, including the old update time.
    EXPECT_EQ(snapshot->previousDocument, before);
    EXPECT_EQ(snapshot->scriptID, id(2));

    const std::vector<Post> library = center.posts(IPC::libraryDidChange);
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].userInfo.at("snapshotID"), NotificationValue(entry.snapshotID->uuidString()));
    EXPECT_EQ(library[0].userInfo.at("action"), NotificationValue(std::string("updatedScript")));
}

// The first call gives each field a value of its proper type, the second gives the same fields
// values of other types. The title is stored with its spaces and trimmed only in the answer, and a
// pace of 30 is raised to 60.
TEST_F(ScriptWriteToolsTests, UpdateScriptChangesOnlyFieldsGivenWithTheirType) {
    saveStandardLibrary();
    JSONValue result = call("update_script", argumentsFor(1, R"("title":" New ","body":"Fresh text",
        "target_wpm":30,"pinned":true)"));
    ScriptDocument after = storedScript(1);
    EXPECT_EQ(after.title, " New ");
    EXPECT_EQ(after.body, "Fresh text");
    EXPECT_EQ(after.targetWPM, 60);
    EXPECT_TRUE(after.isPinned);
    EXPECT_EQ(after.createdAt, at(0));
    EXPECT_EQ(member(result, "title"), JSONValue("New"));
    EXPECT_EQ(latestEntry().detail, "2 words");

    // Values of another type change nothing.
    call("update_script", argumentsFor(1, R"("title":7,"body":null,"target_wpm":"90","pinned":"false")"));
    ScriptDocument again = storedScript(1);
    // The second call still counts as an update, so its time is left out of the comparison.
    again.updatedAt = after.updatedAt;
    EXPECT_EQ(again, after);
}

// Without script_id the title does two jobs: it finds the script regardless of case, and it is
// then applied as the new title. Looking up "FIRST" therefore renames "First" to "FIRST".
TEST_F(ScriptWriteToolsTests, UpdateScriptByTitleKeepsThatTitleAsSent) {
    saveStandardLibrary();
    call("update_script", R"({"title":"FIRST","body":"x"})");
    EXPECT_EQ(storedScript(1).title, "FIRST");
    EXPECT_EQ(storedScript(1).body, "x");
}

TEST_F(ScriptWriteToolsTests, UpdateScriptFolderArguments) {
    struct Case {
        const char* name;
        std::string folderArguments;
        std::optional<UUID> folder;
    };
    // A folder key that is missing and one that is null mean different things: the first keeps
    // folder 10, the second takes the script out of it. The words none and unfiled work in any
    // case and with spaces around them. A number in folder_id also unfiles, whereas wrong types in
    // title, body, pace or pin are ignored.
    const Case cases[] = {
        {"no folder key keeps the folder", R"("title":"Second")", id(10)},
        {"null unfiles", R"("folder_id":null)", std::nullopt},
        {"empty text unfiles", R"("folder_id":"")", std::nullopt},
        {"none unfiles", R"("folder_id":"None")", std::nullopt},
        {"unfiled unfiles", R"("folder_id":" UNFILED ")", std::nullopt},
        {"a number unfiles", R"("folder_id":12)", std::nullopt},
        {"a name null unfiles", R"("folder_name":null)", std::nullopt},
        {"a folder by id", R"("folder_id":")" + idText(10) + "\"", id(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved afresh for each case, since a case that unfiles script 2 would otherwise leave
        // nothing for the next one to show.
        saveStandardLibrary();
        call("update_script", argumentsFor(2, c.folderArguments));
        EXPECT_EQ(storedScript(2).folderID, c.folder);
    }
}

TEST_F(ScriptWriteToolsTests, UpdateScriptSelectsOnlyWhenAskedWithTrue) {
    saveStandardLibrary();
    call("update_script", argumentsFor(1, R"("open_in_morvane":true)"));
    // The select request comes last, after the library change has been announced.
    EXPECT_EQ(postNames(), (std::vector<std::string>{std::string(IPC::mcpActivityDidChange),
                                                     std::string(IPC::libraryDidChange),
                                                     std::string(IPC::selectScriptRequest)}));
    EXPECT_EQ(center.posts(IPC::selectScriptRequest)[0].userInfo.at("scriptID"),
              NotificationValue(idText(1)));
}

TEST_F(ScriptWriteToolsTests, FailedLookupsWriteJournalAndPostNothing) {
    saveStandardLibrary();
    struct Case {
        const char* tool;
        std::string arguments;
        std::string message;
    };
    // How a deleted script is reported depends on the lookup: by id, update_script and
    // trash_script say it is in Recently Deleted, while by title pin_script does not find it. For
    // duplicate_script the flag create_folder_if_missing has no effect, so an unknown folder name
    // is refused even with it set to true.
    const Case cases[] = {
        {"update_script", argumentsFor(3),
         "Script \"Old\" is in Recently Deleted. Call restore_script first."},
        {"update_script", "{}", "Provide script_id (preferred) or an exact title to identify the script."},
        {"update_script", argumentsFor(1, R"("folder_name":"Nope")"),
         "No folder named \"Nope\". Pass create_folder_if_missing: true or call create_folder first."},
        {"pin_script", R"({"script_id":"xyz"})", "Invalid script_id UUID: xyz"},
        {"pin_script", R"({"title":"Old"})", "No script found with title \"Old\"."},
        {"trash_script", argumentsFor(3),
         "Script \"Old\" is in Recently Deleted. Call restore_script first."},
        {"restore_script", argumentsFor(99), "No script found with id " + idText(99) + "."},
        {"move_script", argumentsFor(1, R"("folder_id":")" + idText(98) + "\""),
         "No folder found with id " + idText(98) + "."},
        {"duplicate_script", argumentsFor(1, R"("folder_name":"Nope","create_folder_if_missing":true)"),
         "No folder named \"Nope\". Pass create_folder_if_missing: true or call create_folder first."},
        {"open_script", argumentsFor(99), "No script found with id " + idText(99) + "."},
    };
    // One saved library serves every case, because a refused call is expected to leave it as it
    // was.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        expectRefused(c.tool, c.arguments, c.message);
    }
}

// --- pin, trash, restore, move, duplicate -----------------------------------------------------

TEST_F(ScriptWriteToolsTests, PinScriptSetsOrToggles) {
    struct Case {
        const char* name;
        const char* pinned; // JSON text, or empty for none
        bool initially;
        bool expected;
    };
    // Only a JSON boolean sets the pin to a given state; a missing value, text or a number flips
    // it. So the text "true" unpins a pinned script, while the boolean true leaves it pinned.
    const Case cases[] = {
        {"absent toggles on", "", false, true},      {"absent toggles off", "", true, false},
        {"a text toggles", "\"true\"", true, false}, {"true pins", "true", false, true},
        {"true keeps pinned", "true", true, true},   {"false unpins", "false", true, false},
        {"a number toggles", "1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDocument document = script(1, "First", "Body", 3);
        document.isPinned = c.initially;
        save(PersistedLibrary{{}, {document}, {}, {}, {}});
        JSONValue result =
            call("pin_script", argumentsFor(1, *c.pinned ? "\"pinned\":" + std::string(c.pinned) : ""));
        EXPECT_EQ(member(result, "is_pinned"), JSONValue(c.expected));
        EXPECT_EQ(storedScript(1).isPinned, c.expected);
        // The time is stamped and a snapshot taken even when the pin already had the requested
        // state.
        EXPECT_EQ(storedScript(1).updatedAt, now);
        EXPECT_EQ(latestEntry().detail, c.expected ? "pinned" : "unpinned");
        EXPECT_EQ(latestEntry().action, MCPActivityAction::pinnedScript);
        EXPECT_TRUE(latestEntry().snapshotID.has_value());
    }
}

// Trashing records the deletion date but leaves the update time at 5, unlike pinning, moving or
// restoring. It answers with a short object of its own instead of the detail view, and the mirror
// file must be gone afterwards.
TEST_F(ScriptWriteToolsTests, TrashScriptUnpinsKeepsUpdatedAtAndRefusesTwice) {
    saveStandardLibrary();
    JSONValue result = call("trash_script", argumentsFor(2));
    EXPECT_EQ(result,
              JSONValue::object({
                  {"id", idText(2)},
                  {"title", "Second"},
                  {"is_trashed", true},
                  {"message", "Moved to Recently Deleted. You can restore it anytime with restore_script "
                              "or inside Morvane."},
              }));
    ScriptDocument trashed = storedScript(2);
    EXPECT_EQ(trashed.deletedAt, now);
    EXPECT_FALSE(trashed.isPinned);
    EXPECT_EQ(trashed.updatedAt, at(5));
    EXPECT_FALSE(std::filesystem::exists(handler.repository().mirrorFileURL(trashed)));
    EXPECT_EQ(latestEntry().detail, "recoverable in Recently Deleted");
    EXPECT_EQ(latestEntry().action, MCPActivityAction::trashedScript);

    expectRefused("trash_script", argumentsFor(2),
                  "Script \"Second\" is in Recently Deleted. Call restore_script first.");
}

TEST_F(ScriptWriteToolsTests, RestoreScriptClearsDeletionAndAcceptsActiveScripts) {
    saveStandardLibrary();
    // Unlike pin_script, restore_script finds a deleted script by title, again regardless of case.
    JSONValue result = call("restore_script", R"({"title":"old"})");
    ScriptDocument restored = storedScript(3);
    EXPECT_FALSE(restored.deletedAt.has_value());
    EXPECT_TRUE(restored.isPinned); // only the deletion date and the update time change
    EXPECT_EQ(restored.updatedAt, now);
    EXPECT_EQ(member(result, "is_trashed"), JSONValue(false));
    EXPECT_EQ(member(result, "folder_name"), JSONValue("Ideas"));
    EXPECT_EQ(latestEntry().action, MCPActivityAction::restoredScript);
    EXPECT_EQ(latestEntry().detail, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(handler.repository().mirrorFileURL(restored)));

    // Restoring a script that was never deleted succeeds and changes only its update time.
    const ScriptDocument active = storedScript(1);
    // The extra second separates this call's stamp from that of the first restore.
    clock.advance(std::chrono::seconds(1));
    call("restore_script", argumentsFor(1));
    ScriptDocument after = storedScript(1);
    EXPECT_EQ(after.updatedAt, now + std::chrono::seconds(1));
    after.updatedAt = active.updatedAt;
    EXPECT_EQ(after, active);
}

TEST_F(ScriptWriteToolsTests, MoveScriptDestinations) {
    struct Case {
        const char* name;
        const char* folderArguments;
        bool toIdeas;
        const char* detail;
    };
    // For move_script a missing folder argument means unfiled, whereas update_script keeps the
    // folder and duplicate_script copies it from the source. The detail text uses the folder's
    // stored spelling, so "IDEAS" is reported as "to Ideas".
    const Case cases[] = {
        {"no folder argument", "", false, "to All Scripts (Unfiled)"},
        {"unfiled", R"("folder_name":"unfiled")", false, "to All Scripts (Unfiled)"},
        {"by name", R"("folder_name":"IDEAS")", true, "to Ideas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveStandardLibrary();
        // Script 3 starts out deleted and in Ideas, so the first two cases show the folder being
        // cleared and each case shows the deletion date being removed.
        JSONValue result = call("move_script", argumentsFor(3, c.folderArguments));
        ScriptDocument moved = storedScript(3);
        EXPECT_EQ(moved.folderID, c.toIdeas ? std::optional<UUID>(id(10)) : std::nullopt);
        EXPECT_FALSE(moved.deletedAt.has_value()); // moving brings it back from Recently Deleted
        EXPECT_EQ(moved.updatedAt, now);
        EXPECT_EQ(member(result, "is_trashed"), JSONValue(false));
        EXPECT_EQ(latestEntry().detail, c.detail);
        EXPECT_TRUE(latestEntry().snapshotID.has_value());
    }

    // Starts again from the standard library, so the folder created for this move is the last in
    // the list.
    saveStandardLibrary();
    call("move_script", argumentsFor(1, R"("folder_name":"Drafts","create_folder_if_missing":true)"));
    EXPECT_EQ(latestEntry().detail, "to Drafts");
    EXPECT_EQ(stored().folders.back().name, "Drafts");
}

// A deleted script can be copied without being restored first. The copy takes title, body and
// folder from the source, but gets its own id and dates and neither the pin nor the deletion date.
TEST_F(ScriptWriteToolsTests, DuplicateOfTrashedPinnedScriptIsActiveUnpinnedCopyOnTop) {
    saveStandardLibrary();
    JSONValue result = call("duplicate_script", argumentsFor(3));
    PersistedLibrary library = stored();
    ASSERT_EQ(library.scripts.size(), 4u);
    const ScriptDocument& copy = library.scripts.front();
    EXPECT_EQ(copy.id, uuid(result));
    EXPECT_EQ(copy.title, "Old Copy");
    EXPECT_EQ(copy.body, "Old body here.");
    EXPECT_EQ(copy.folderID, id(10));
    EXPECT_FALSE(copy.isPinned);
    EXPECT_FALSE(copy.deletedAt.has_value());
    EXPECT_EQ(copy.createdAt, now);
    EXPECT_EQ(copy.updatedAt, now);
    // The copy goes in front, so the source moves from index 2 to index 3 and is still deleted.
    EXPECT_EQ(library.scripts[3].deletedAt, at(8)); // the source stays where it was
    EXPECT_EQ(result,
              ScriptViews::scriptDetailJSON(copy, ScriptViews::folderNameMap(library), handler.repository()));

    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::duplicatedScript);
    EXPECT_EQ(entry.scriptID, copy.id);
    EXPECT_EQ(entry.targetTitle, "Old Copy");
    EXPECT_EQ(entry.detail, std::nullopt);
    EXPECT_EQ(entry.snapshotID, std::nullopt);
}

TEST_F(ScriptWriteToolsTests, DuplicateTitleAndFolderChoices) {
    struct Case {
        const char* name;
        const char* more;
        const char* title;
        std::optional<UUID> folder;
    };
    // A new title is trimmed before it is stored, unlike the title given to create_script. If it
    // is blank or not text, the source title with " Copy" added is used. In the raw string, \n
    // reaches the parser as a JSON escape and becomes a line break, which counts as blank.
    const Case cases[] = {
        {"new title trimmed", R"("new_title":"  Take Two ")", "Take Two", id(10)},
        {"blank new title", R"("new_title":" \n ")", "Second Copy", id(10)},
        {"new title of another type", R"("new_title":3)", "Second Copy", id(10)},
        {"unfiled copy", R"("folder_id":null)", "Second Copy", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveStandardLibrary();
        JSONValue result = call("duplicate_script", argumentsFor(2, c.more));
        ScriptDocument copy = storedScript(uuid(result));
        EXPECT_EQ(copy.title, c.title);
        EXPECT_EQ(copy.folderID, c.folder);
        // The source's own pace is copied; the default of 145 would show up here.
        EXPECT_EQ(copy.targetWPM, 180);
    }
}

// --- open_script and notifications off ---------------------------------------------------------

TEST_F(ScriptWriteToolsTests, OpenScriptJournalsAndOnlyRequestsSelection) {
    saveStandardLibrary();
    // The file's text is kept so that the comparison below catches any rewrite of the library,
    // even one that stores equal data.
    const std::string libraryBefore = contents().at("library.json");
    JSONValue result = call("open_script", argumentsFor(3));
    const JSONValue expected = JSONValue::object({
        {"id", idText(3)},
        {"title", "Old"},
        {"opened_in_workspace", true},
        {"note", "Sent selection request to Morvane workspace (does not start the teleprompter overlay)."},
    });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(contents().at("library.json"), libraryBefore);
    // There is no library-changed post, since opening writes only to the journal.
    EXPECT_EQ(postNames(), (std::vector<std::string>{std::string(IPC::mcpActivityDidChange),
                                                     std::string(IPC::selectScriptRequest)}));
    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::openedScript);
    EXPECT_EQ(entry.scriptID, id(3));
    EXPECT_EQ(entry.detail, "selected in workspace");
    EXPECT_EQ(entry.snapshotID, std::nullopt);

    // This handler works on the same directory and posts to the same center, so its journal entry
    // joins the first one and a stray post would be seen. The center is cleared because the first
    // call has already posted to it.
    MorvaneMCPHandler quiet(directory.path(), false, center, clock);
    center.clear();
    std::optional<std::string> reply = quiet.handleRawJSON(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"open_script","arguments":)" +
            argumentsFor(3) + "}}",
        context);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*JSONValue::parse(*reply).member("result")->member("structuredContent"), expected);
    EXPECT_TRUE(center.posts().empty());
    // One entry per open: turning notifications off silences the posts, not the journal.
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(ScriptWriteToolsTests, WithNotificationsOffEveryToolStillJournals) {
    saveStandardLibrary();
    MorvaneMCPHandler quiet(directory.path(), false, center, clock);
    // The order matters: trash_script comes last because the calls find the script by title, and
    // pin_script does not find a deleted one. The update reuses the title "First", so the later
    // lookups still match.
    const char* calls[][2] = {
        {"create_script", R"({"title":"N","open_in_morvane":true})"},
        {"update_script", R"({"title":"First","open_in_morvane":true})"},
        {"pin_script", R"({"title":"First"})"},
        {"trash_script", R"({"title":"First"})"},
    };
    for (const auto& [tool, arguments] : calls) {
        SCOPED_TRACE(tool);
        const std::size_t before = entries().size();
        std::optional<std::string> reply =
            quiet.handleRawJSON(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                                    std::string(tool) + R"(","arguments":)" + arguments + "}}",
                                context);
        ASSERT_TRUE(reply.has_value());
        // A tool failure is reported inside the result through isError, so a reply alone does not
        // prove success; the raw reply is printed if the check fails.
        EXPECT_EQ(*JSONValue::parse(*reply).member("result")->member("isError"), JSONValue(false)) << *reply;
        EXPECT_EQ(entries().size(), before + 1);
    }
    // Checked once after the loop, so it covers all four calls, including the two that asked for
    // the script to be opened.
    EXPECT_TRUE(center.posts().empty());
}

} // namespace
} // namespace morvane::testing

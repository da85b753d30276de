/*
 * Exercises create_folder, rename_folder and delete_folder through the handler and checks the
 * tool's answer, the stored library, the journal entry and the notifications. Tests that need
 * folders first save a standard library of three folders and five scripts, then compare the
 * library before and after a call. folderPost() builds the complete notification expected after a
 * successful change. Refused requests are checked for their exact message and for leaving the
 * journal empty.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "WriteToolsFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane::testing {
namespace {

// Declares no SetUp of its own: each test saves the library it needs, and one depends on nothing
// having been saved.
class FolderToolsTests : public WriteToolsFixture {
protected:
    // Folders 10 "Ideas", 11 "Talks", 12 "Archive" (sort orders 0, 1, 2); scripts 1 and 2 active
    // in "Talks", 3 in Recently Deleted in "Talks", 4 in "Ideas", 5 unfiled.
    void saveStandardLibrary() {
        PersistedLibrary library;
        library.folders = {folder(10, "Ideas", 0), folder(11, "Talks", 1), folder(12, "Archive", 2)};
        // Gives "Talks" a known change time, which the rename test expects to find untouched.
        library.folders[1].updatedAt = at(6);
        for (int number = 1; number <= 5; ++number) {
            library.scripts.push_back(script(number, "S" + std::to_string(number), "Body", number));
        }
        // Indexes run one behind the script numbers, so scripts[2] is script 3. It is both filed
        // in "Talks" and deleted, which makes delete_folder deal with a deleted script as well.
        library.scripts[0].folderID = library.scripts[1].folderID = library.scripts[2].folderID = id(11);
        library.scripts[2].deletedAt = at(9);
        library.scripts[3].folderID = id(10);
        save(library);
    }

    // The library-changed notification of a folder change: no script id, no snapshot id.
    Post folderPost(std::string_view action) const {
        // Posts are compared as a whole, so an additional key in the user info would fail the
        // test. The process id is the test's own because the handler runs in the same process.
        return Post{std::string(IPC::libraryDidChange), storagePath(),
                    NotificationUserInfo{
                        {"storagePath", storagePath()},
                        {"sourcePID", static_cast<std::int32_t>(::getpid())},
                        {"clientName", std::string("Claude")},
                        {"action", std::string(action)},
                    }};
    }
};

TEST_F(FolderToolsTests, CreateFolderStoresTrimmedFolderAtTheEnd) {
    saveStandardLibrary();
    JSONValue result =
        call("create_folder", R"({"name":"  Podcasts \n","symbol":" mic ","accent_hex":"#0EA5E9"})");
    PersistedLibrary library = stored();
    // Must hold before back() can be taken as the new folder, which is appended after the three
    // saved ones.
    ASSERT_EQ(library.folders.size(), 4u);
    const ScriptFolder& created = library.folders.back();
    EXPECT_EQ(created.name, "Podcasts");
    EXPECT_EQ(created.symbol, "mic");
    EXPECT_EQ(created.accentHex, "#0EA5E9");
    EXPECT_EQ(created.sortOrder, 3);
    EXPECT_EQ(created.createdAt, clock.now());
    EXPECT_EQ(created.updatedAt, clock.now());
    EXPECT_EQ(result, JSONValue::object({
                          {"id", created.id.uuidString()},
                          {"name", "Podcasts"},
                          {"symbol", "mic"},
                          {"accent_hex", "#0EA5E9"},
                          {"sort_order", 3},
                      }));

    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::createdFolder);
    EXPECT_EQ(entry.targetTitle, "Podcasts");
    EXPECT_EQ(entry.scriptID, std::nullopt);
    EXPECT_EQ(entry.detail, std::nullopt);
    EXPECT_EQ(entry.snapshotID, std::nullopt);
    // Taken without a name filter, so the count and the order are both fixed: the journal's
    // notification comes first, the library's second.
    const std::vector<Post> posts = center.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, IPC::mcpActivityDidChange);
    EXPECT_EQ(posts[1], folderPost("createdFolder"));
}

TEST_F(FolderToolsTests, CreateFolderDefaultsAndUnvalidatedValues) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* symbol;
        const char* accentHex;
    };
    // An empty, blank or non-string value falls back to "folder" and "#D97706". Any other string
    // is stored without a check of its format, as "orange" shows.
    const Case cases[] = {
        {"empty symbol, blank colour", R"({"name":"A","symbol":"","accent_hex":"   "})", "folder", "#D97706"},
        {"values of another type", R"({"name":"A","symbol":5,"accent_hex":null})", "folder", "#D97706"},
        {"a word as colour", R"({"name":"A","symbol":"sparkles","accent_hex":"orange"})", "sparkles",
         "orange"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row creates a folder named "A", and a name already in use is refused. The empty
        // library avoids that and puts the new folder at index 0.
        save(PersistedLibrary{});
        JSONValue result = call("create_folder", c.arguments);
        EXPECT_EQ(member(result, "symbol"), JSONValue(c.symbol));
        EXPECT_EQ(member(result, "accent_hex"), JSONValue(c.accentHex));
        EXPECT_EQ(stored().folders.at(0).symbol, c.symbol);
        EXPECT_EQ(stored().folders.at(0).accentHex, c.accentHex);
    }
}

TEST_F(FolderToolsTests, FailuresChangeNothing) {
    saveStandardLibrary();
    struct Case {
        const char* tool;
        std::string arguments;
        std::string message;
    };
    // The name check of create_folder trims and ignores case, so " ideas " collides with "Ideas",
    // and the message quotes the stored spelling and id. An id that cannot be parsed ("zz") and a
    // well-formed id without a folder (98) get different messages.
    const Case cases[] = {
        {"create_folder", R"({"name":" \t "})", "Missing required parameter: name"},
        {"create_folder", R"({"name":7})", "Missing required parameter: name"},
        {"create_folder", R"({"name":" ideas "})",
         "A folder named \"Ideas\" already exists (id: " + idText(10) + ")."},
        {"rename_folder", R"({"folder_id":")" + idText(10) + R"(","new_name":" "})",
         "Missing required parameter: new_name"},
        {"rename_folder", R"({"new_name":"X"})", "Provide folder_id or folder_name."},
        {"rename_folder", R"({"folder_name":"Nope","new_name":"X"})", "No folder found named \"Nope\"."},
        {"rename_folder", R"({"folder_id":"zz","new_name":"X"})", "Invalid folder_id UUID: zz"},
        {"delete_folder", "{}", "Provide folder_id or folder_name."},
        {"delete_folder", R"({"folder_id":")" + idText(98) + "\"}",
         "No folder found with id " + idText(98) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        expectRefused(c.tool, c.arguments, c.message);
    }
    // Refused calls are not journalled. The check after the loop covers every row, since all of
    // them share one library.
    EXPECT_TRUE(entries().empty());
}

TEST_F(FolderToolsTests, ArgumentFailuresComeBeforeAnyLock) {
    // Nothing, not even the lock file, is created for a request whose arguments fail.
    EXPECT_EQ(callError("create_folder", "{}"), "Missing required parameter: name");
    // No library was saved, so "Ideas" does not exist here. The complaint is still about new_name,
    // which shows that this argument is checked before the folder is looked up.
    EXPECT_EQ(callError("rename_folder", R"({"folder_name":"Ideas"})"),
              "Missing required parameter: new_name");
    // The library and the activity journal have separate lock files, and neither may appear.
    // Saving a library earlier in this test could create one and spoil the check.
    EXPECT_FALSE(std::filesystem::exists(handler.repository().lockFileURL()));
    EXPECT_FALSE(std::filesystem::exists(handler.activityStore().lockFileURL()));
}

TEST_F(FolderToolsTests, RenameFolderChangesOnlyItsName) {
    struct Case {
        const char* name;
        std::string arguments;
        const char* newName;
        const char* detail;
    };
    // The folder can be given by id, by folder_name or by the alias name, and names match without
    // regard to case. Unlike create_folder, a rename accepts a name that another folder has: the
    // second row leaves two folders called "Ideas". Renaming to the same name still counts as a
    // change, with its own journal entry and notification.
    const Case cases[] = {
        {"by id, trimmed", R"({"folder_id":")" + idText(11) + R"(","new_name":" Keynotes "})", "Keynotes",
         "from \"Talks\""},
        {"by name alias, to another folder's name", R"({"name":"talks","new_name":"Ideas"})", "Ideas",
         "from \"Talks\""},
        {"to its own name", R"({"folder_name":"Talks","new_name":"Talks"})", "Talks", "from \"Talks\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row turns "Talks" into "Keynotes", so the rows that look it up by name need
        // the library restored.
        saveStandardLibrary();
        const ScriptFolder before = stored().folders[1];
        // Drops whatever was posted so far, because the check at the end of the loop expects
        // exactly one library notification.
        center.clear();
        JSONValue result = call("rename_folder", c.arguments);
        EXPECT_EQ(result,
                  JSONValue::object({{"id", idText(11)}, {"old_name", "Talks"}, {"name", c.newName}}));

        PersistedLibrary library = stored();
        ScriptFolder after = library.folders[1];
        EXPECT_EQ(after.name, c.newName);
        // Putting the old name back into the copy lets a single comparison prove that every other
        // field is unchanged.
        after.name = before.name;
        EXPECT_EQ(after, before); // updatedAt included
        EXPECT_EQ(library.folders[0].name, "Ideas");

        // The entry is titled with the new name, and the old one survives in its detail.
        MCPActivityEntry entry = latestEntry();
        EXPECT_EQ(entry.action, MCPActivityAction::renamedFolder);
        EXPECT_EQ(entry.targetTitle, c.newName);
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(entry.scriptID, std::nullopt);
        EXPECT_EQ(center.posts(IPC::libraryDidChange), std::vector<Post>{folderPost("renamedFolder")});
    }
}

TEST_F(FolderToolsTests, DeleteFolderUnfilesEveryScriptOfIt) {
    saveStandardLibrary();
    const PersistedLibrary before = stored();
    JSONValue result = call("delete_folder", R"({"folder_name":"TALKS"})");
    // The count of 3 is made up of the active scripts 1 and 2 and the deleted script 3.
    EXPECT_EQ(result, JSONValue::object({
                          {"deleted_folder", "Talks"},
                          {"unfiled_script_count", 3},
                          {"message", "Folder removed. All 3 script(s) remain safe in All Scripts."},
                      }));

    PersistedLibrary after = stored();
    ASSERT_EQ(after.folders.size(), 2u);
    EXPECT_EQ(after.folders[0], before.folders[0]);
    EXPECT_EQ(after.folders[1], before.folders[2]); // sort order 2 kept, not renumbered
    ASSERT_EQ(after.scripts.size(), 5u);
    // Scripts 4 and 5 are not in "Talks" and must come back identical. Script 3 loses its folder
    // but keeps its deletedAt, so it stays in Recently Deleted.
    for (std::size_t index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        ScriptDocument expected = before.scripts[index];
        if (expected.folderID == id(11)) {
            expected.folderID.reset(); // and nothing else of the script changes
        }
        EXPECT_EQ(after.scripts[index], expected);
    }
    // Removing a folder leaves no tombstone for it in the stored library.
    EXPECT_TRUE(after.deletedFolderTombstones.empty());

    MCPActivityEntry entry = latestEntry();
    EXPECT_EQ(entry.action, MCPActivityAction::deletedFolder);
    EXPECT_EQ(entry.targetTitle, "Talks");
    EXPECT_EQ(entry.detail, "3 scripts kept in All Scripts");
    EXPECT_EQ(center.posts(IPC::libraryDidChange), std::vector<Post>{folderPost("deletedFolder")});

    // An empty folder: the count 0, with the fixed plural.
    call("delete_folder", R"({"folder_id":")" + idText(12) + "\"}");
    EXPECT_EQ(latestEntry().detail, "0 scripts kept in All Scripts");
}

// Deleting "Talks" leaves two folders with the sort orders 0 and 2. The new folder gets the count,
// 2, and not the highest order plus one, which would be 3. It therefore shares its sort order with
// "Archive", and only the position in the list separates them.
TEST_F(FolderToolsTests, SortOrderOfNewFolderIsTheFolderCount) {
    saveStandardLibrary();
    call("delete_folder", R"({"folder_name":"Talks"})");
    JSONValue result = call("create_folder", R"({"name":"Fresh"})");
    EXPECT_EQ(member(result, "sort_order"), JSONValue(2));
    PersistedLibrary library = stored();
    EXPECT_EQ(library.folders.back().sortOrder, 2);
    EXPECT_EQ(library.folders[1].sortOrder, 2); // "Archive" keeps its own
}

} // namespace
} // namespace morvane::testing

/*
 * Checks the steps of a library change and what each failure leaves behind: load, run the change
 * step, save, journal, post. The tests hand commit a change step, or hand announce a change
 * already described, and then look at the files on disk and the recorded posts. A failure up to
 * and including the save must leave no journal entry and no post, while a journal failure after
 * the save must not fail the change. The journal and the sequence use one recording centre, so
 * their posts appear in a single ordered list.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/WriteSequence.h"
#include "Support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

using Post = RecordingNotificationCenter::Post;
namespace IPC = MorvaneIPCNotification;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// not as an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WriteSequenceTests : public ::testing::Test {
protected:
    static ScriptDocument document(std::string title) {
        // A fixed time in whole seconds, so that comparing a document with its stored copy does
        // not depend on how finely the files keep time.
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        return ScriptDocument(UUID::random(), std::move(title), "Some words here.", std::nullopt, false,
                              start, start, std::nullopt, 145);
    }

    // A change step that retitles the first script, as a tool's would.
    auto retitle(std::string title, bool select = false) {
        // The title is moved into the lambda because commit runs it after retitle has returned.
        // The library must hold at least one script, as the step takes the id of the first.
        return [title = std::move(title), select](PersistedLibrary& library) {
            ScriptDocument& script = WriteSequence::storedScript(library, library.scripts.front().id);
            // Copied before the title changes. The reference above points into the library, so a
            // copy taken after the assignment would put the new title into the snapshot.
            ScriptDocument previous = script;
            script.title = title;
            return WriteSequence::scriptChange(MCPActivityAction::updatedScript, script, library, "3 words",
                                               std::move(previous), select);
        };
    }

    WriteSequence sequence(bool postNotifications = true) {
        return WriteSequence(repository, journal, center, postNotifications);
    }

    // Posts carry the standardized path, which may be spelled differently from the directory's own
    // path.
    std::string storagePath() const { return IPC::standardizedPath(directory.path()); }

    // The order of these members matters: the directory must exist before the repository and the
    // journal take its path, and the centre before the journal that is given it.
    morvane::testing::TemporaryDirectory directory;
    RecordingNotificationCenter center;
    ScriptLibraryRepository repository{directory.path()};
    MCPActivityStore journal{directory.path(), 25, 20, Clock::system(), center};
    ScriptDocument original = document("Before");
};

TEST_F(WriteSequenceTests, LibraryThenJournalThenLibraryChangedThenSelection) {
    repository.save(PersistedLibrary{{}, {original}, {}, {}, {}});
    ChangedScript changed = sequence().commit(retitle("After", true), "Claude", MCPTransportKind::http);

    EXPECT_EQ(changed.script.title, "After");
    EXPECT_EQ(repository.load()->scripts.front().title, "After");
    EXPECT_TRUE(std::filesystem::exists(repository.mirrorFileURL(changed.script)));

    const MCPActivityState state = journal.loadState();
    ASSERT_EQ(state.recentActivities.size(), 1u);
    const MCPActivityEntry& entry = state.recentActivities.front();
    EXPECT_EQ(entry.action, MCPActivityAction::updatedScript);
    EXPECT_EQ(entry.scriptID, original.id);
    EXPECT_EQ(entry.targetTitle, "After");
    EXPECT_EQ(entry.detail, "3 words");
    EXPECT_EQ(entry.transport, MCPTransportKind::http);
    // Asserted, because the id is dereferenced in the next line and again in the expected posts.
    ASSERT_TRUE(entry.snapshotID.has_value());
    // The snapshot holds the document as it was, still titled "Before", while the entry itself
    // names the new title.
    EXPECT_EQ(journal.snapshot(*entry.snapshotID)->previousDocument, original);

    // Comparing the whole list fixes the order too. The journal's post precedes the library's, so
    // the snapshot id that the second one carries has already been announced with the journal, and
    // the selection request follows once listeners know of the changed library.
    const std::vector<Post> expected = {
        Post{std::string(IPC::mcpActivityDidChange), storagePath(),
             NotificationUserInfo{{"storagePath", storagePath()},
                                  {"sourcePID", static_cast<std::int32_t>(::getpid())}}},
        Post{std::string(IPC::libraryDidChange), storagePath(),
             NotificationUserInfo{
                 {"storagePath", storagePath()},
                 {"sourcePID", static_cast<std::int32_t>(::getpid())},
                 {"clientName", std::string("Claude")},
                 {"scriptID", original.id.uuidString()},
                 {"action", std::string("updatedScript")},
                 {"snapshotID", entry.snapshotID->uuidString()},
             }},
        Post{std::string(IPC::selectScriptRequest), storagePath(),
             NotificationUserInfo{{"storagePath", storagePath()}, {"scriptID", original.id.uuidString()}}},
    };
    EXPECT_EQ(center.posts(), expected);
}

TEST_F(WriteSequenceTests, FailedChangeWritesJournalsAndPostsNothing) {
    repository.save(PersistedLibrary{{}, {original}, {}, {}, {}});
    const std::string libraryBefore = readFile(repository.libraryFileURL());
    const std::string mirrorBefore = readFile(repository.mirrorFileURL(original));

    // The step changes the library before it fails: none of it may reach the disk.
    auto failing = [](PersistedLibrary& library) -> CommittedChange<ChangedScript> {
        library.scripts.front().title = "Half done";
        library.scripts.clear();
        throw MCPToolError("Nope.");
    };
    // The inner handler checks the message and throws again, because EXPECT_THROW looks only at
    // the type.
    EXPECT_THROW(
        {
            try {
                sequence().commit(failing, "Claude", MCPTransportKind::stdio);
            } catch (const MCPToolError& error) {
                EXPECT_STREQ(error.what(), "Nope.");
                throw;
            }
        },
        MCPToolError);
    EXPECT_THROW(sequence().commit(
                     [](PersistedLibrary& library) {
                         // A script that is gone by the time the step looks for it.
                         WriteSequence::storedScript(library, UUID::random());
                         // Not reached, since the lookup above throws; it gives the lambda the
                         // return type that commit needs.
                         return CommittedChange<int>{};
                     },
                     "Claude", MCPTransportKind::stdio),
                 MCPToolError);

    EXPECT_EQ(readFile(repository.libraryFileURL()), libraryBefore);
    EXPECT_EQ(readFile(repository.mirrorFileURL(original)), mirrorBefore);
    // Saving through the repository alone does not journal, so these files could only come from
    // one of the failed commits.
    EXPECT_FALSE(std::filesystem::exists(journal.activityFileURL()));
    EXPECT_FALSE(std::filesystem::exists(journal.snapshotsFileURL()));
    EXPECT_TRUE(center.posts().empty());
}

// Contents that cannot be parsed must not be treated as an empty library, or the next save would
// overwrite whatever the file still holds.
TEST_F(WriteSequenceTests, UnreadableLibraryIsNeitherReplacedNorJournaled) {
    std::filesystem::create_directories(directory.path());
    { std::ofstream(repository.libraryFileURL()) << "{ not json"; }
    EXPECT_THROW(sequence().commit(retitle("After"), "Claude", MCPTransportKind::stdio), std::runtime_error);
    EXPECT_EQ(readFile(repository.libraryFileURL()), "{ not json");
    EXPECT_FALSE(std::filesystem::exists(journal.activityFileURL()));
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(WriteSequenceTests, UnwritableLibraryDirectoryFailsBeforeJournal) {
    // A storage directory below a regular file cannot be created.
    const std::filesystem::path file = directory.path() / "plain";
    { std::ofstream(file) << "x"; }
    ScriptLibraryRepository blocked(file / "library");
    MCPActivityStore blockedJournal(file / "library", 25, 20, Clock::system(), center);
    WriteSequence writes(blocked, blockedJournal, center, true);
    EXPECT_ANY_THROW(writes.commit(
        [](PersistedLibrary& library) {
            // No library can be stored under this path, so the script pushed here is the one at
            // index 0 below.
            library.scripts.push_back(document("New"));
            return CommittedChange<int>{JournaledChange{MCPActivityAction::createdScript,
                                                        library.scripts[0].id, "New", std::nullopt,
                                                        std::nullopt},
                                        1};
        },
        "Claude", MCPTransportKind::stdio));
    // A journal that cannot be written does not hold back the posts, as the next test shows, so an
    // empty list proves that the sequence stopped at the save.
    EXPECT_TRUE(center.posts().empty());
}

TEST_F(WriteSequenceTests, JournalThatCannotBeWrittenNeverFailsTheChange) {
    repository.save(PersistedLibrary{{}, {original}, {}, {}, {}});
    // Directories where the journal files belong: replacing them fails.
    std::filesystem::create_directories(journal.activityFileURL() / "blocked");
    std::filesystem::create_directories(journal.snapshotsFileURL() / "blocked");

    // The library is already saved when the journal fails. An error at this point would tell the
    // client that a change had failed which in fact took place.
    ChangedScript changed = sequence().commit(retitle("After"), "Claude", MCPTransportKind::stdio);
    EXPECT_EQ(changed.script.title, "After");
    EXPECT_EQ(repository.load()->scripts.front().title, "After");

    // Posted all the same, without a snapshot id, since none was stored.
    const std::vector<Post> posts = center.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, IPC::mcpActivityDidChange);
    EXPECT_EQ(posts[1].name, IPC::libraryDidChange);
    // The key is left out altogether, not sent with an empty value.
    EXPECT_EQ(posts[1].userInfo.count("snapshotID"), 0u);
    EXPECT_EQ(posts[1].userInfo.at("scriptID"), NotificationValue(original.id.uuidString()));
}

TEST_F(WriteSequenceTests, WithNotificationsOffTheJournalIsWrittenAndNothingPosted) {
    repository.save(PersistedLibrary{{}, {original}, {}, {}, {}});
    // The step asks for selection, so the empty list below shows that the flag silences that
    // request as well as the two change posts.
    sequence(false).commit(retitle("After", true), "Claude", MCPTransportKind::stdio);
    EXPECT_EQ(journal.loadState().recentActivities.size(), 1u);
    EXPECT_EQ(journal.loadSnapshots().size(), 1u);
    EXPECT_TRUE(center.posts().empty());
}

// announce goes straight to the journal and the posts, without loading or saving. The two flags
// are independent: with the library post off, the selection is still requested.
TEST_F(WriteSequenceTests, AnnounceWithoutLibraryChangePostsOnlyTheSelection) {
    JournaledChange opened{MCPActivityAction::openedScript, original.id,  "Before",
                           "selected in workspace",         std::nullopt,
                           /*postsLibraryDidChange=*/false,
                           /*requestsSelection=*/true};
    EXPECT_EQ(sequence().announce(opened, "Claude", MCPTransportKind::stdio), std::nullopt);
    const std::vector<Post> posts = center.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, IPC::mcpActivityDidChange);
    EXPECT_EQ(posts[1].name, IPC::selectScriptRequest);
    // Nothing in this test saves a library, so a file here could only come from announce.
    EXPECT_FALSE(std::filesystem::exists(repository.libraryFileURL()));
}

TEST_F(WriteSequenceTests, StoredScriptIsTheFirstWithTheId) {
    PersistedLibrary library;
    ScriptDocument twin = original;
    twin.title = "Twin";
    library.scripts = {document("Other"), original, twin};
    // Comparing addresses shows that the first match wins over the twin, and that the caller gets
    // the stored element itself. Change steps rely on this to edit the library in place.
    EXPECT_EQ(&WriteSequence::storedScript(library, original.id), &library.scripts[1]);
    try {
        WriteSequence::storedScript(library, UUID::random());
        // Without this line, a lookup that threw nothing would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const MCPToolError& error) {
        EXPECT_STREQ(error.what(), "Script not found.");
    }
}

} // namespace
} // namespace morvane

/*
 * Exercises the three posting functions of MorvaneIPCNotification by handing each a notification
 * center and comparing what comes out with literal names, objects and user info. The first tests
 * use a recording center and read the posts back in process, which pins down keys, value types and
 * path clean-up. The later ones post through a D-Bus center to a private session bus and compare
 * the signals seen there, so a bus must be up before its address is given to the center. Failure
 * to connect and concurrent posting are covered last.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Platform/UUID.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Post = RecordingNotificationCenter::Post;

// Written in lower case on purpose: the expectations below hold the upper-case form, so they also
// check that posts carry the UUID in upper case whatever the case of the text it was parsed from.
const UUID scriptID = *UUID::fromString("3f2a9c1b-0000-4000-8000-00000000000a");
const UUID snapshotID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(MorvaneIPCNotificationTests, LibraryDidChangeCarriesExactlyTheGivenValues) {
    struct Case {
        const char* name;
        std::optional<std::string> clientName;
        std::optional<UUID> scriptID;
        std::optional<std::string> action;
        std::optional<UUID> snapshotID;
        // The whole map is compared, so an unexpected extra key fails a case just as a missing one
        // does.
        NotificationUserInfo expected;
    };
    // An absent optional must leave its key out altogether, while an empty string counts as given:
    // the last case expects clientName to be present with an empty value.
    const std::vector<Case> cases = {
        {"nothing optional",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"storagePath", std::string("/lib")}, {"sourcePID", std::int32_t(4242)}}},
        {"everything",
         "Claude Desktop",
         scriptID,
         "createdScript",
         snapshotID,
         {{"storagePath", std::string("/lib")},
          {"sourcePID", std::int32_t(4242)},
          {"clientName", std::string("Claude Desktop")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")},
          {"action", std::string("createdScript")},
          {"snapshotID", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}}},
        {"empty client name is still given",
         std::string(),
         std::nullopt,
         "deletedScript",
         std::nullopt,
         {{"storagePath", std::string("/lib")},
          {"sourcePID", std::int32_t(4242)},
          {"clientName", std::string()},
          {"action", std::string("deletedScript")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh center for each case keeps earlier posts out of the single-element comparison.
        RecordingNotificationCenter center;
        MorvaneIPCNotification::postLibraryDidChange("/lib", 4242, c.clientName, c.scriptID, c.action,
                                                     c.snapshotID, center);
        EXPECT_EQ(center.posts(),
                  (std::vector<Post>{{"com.local.morvane.libraryDidChange", "/lib", c.expected}}));
    }
}

TEST(MorvaneIPCNotificationTests, ActivityAndSelectionPostsCarryTheirKeys) {
    RecordingNotificationCenter center;
    MorvaneIPCNotification::postMCPActivityDidChange("/lib/", center);
    MorvaneIPCNotification::postSelectScript(scriptID, "/lib/.", center);
    // Both spellings, "/lib/" and "/lib/.", must end up as "/lib" in the object and in
    // storagePath. The activity post takes no process ID argument, so the current process's ID is
    // expected, and the select request is expected to have no sourcePID at all.
    const std::vector<Post> expected = {
        {"com.local.morvane.mcpActivityDidChange",
         "/lib",
         {{"storagePath", std::string("/lib")}, {"sourcePID", static_cast<std::int32_t>(::getpid())}}},
        {"com.local.morvane.selectScriptRequest",
         "/lib",
         {{"storagePath", std::string("/lib")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")}}},
    };
    EXPECT_EQ(center.posts(), expected);
}

TEST(MorvaneIPCNotificationTests, StoragePathIsStandardizedWithoutResolvingLinks) {
    testing::TemporaryDirectory directory;
    const auto target = directory.path() / "target";
    const auto link = directory.path() / "link";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(target, link);

    struct Case {
        std::string given;
        std::string expected;
    };
    // Clean-up works on the text of the path: "/a/c/../b" drops "c" together with the ".." and
    // gives "/a/b", and ".." at the root stays at "/". The last two cases must keep the link's own
    // name instead of its target, and "sub" does not exist on disk, so the result cannot depend on
    // looking it up.
    const std::vector<Case> cases = {
        {"/a/b/", "/a/b"},
        {"/a/./b", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/a/c/../b", "/a/b"},
        {"/a//b", "/a/b"},
        {"/", "/"},
        {"/..", "/"},
        {link.string() + "/./", link.string()},
        {link.string() + "/sub/..", link.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        RecordingNotificationCenter center;
        MorvaneIPCNotification::postLibraryDidChange(c.given, 1, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, center);
        const auto posts = center.posts();
        // A fatal check, because indexing posts[0] below needs an element to be there.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].object, c.expected);
        EXPECT_EQ(posts[0].userInfo.at("storagePath"), NotificationValue(c.expected));
    }

    // A relative path is made absolute against the working directory, and the trailing slash goes
    // too.
    const auto current = std::filesystem::current_path();
    EXPECT_EQ(MorvaneIPCNotification::standardizedPath("relative/./dir/"),
              (current / "relative" / "dir").string());
}

TEST(MorvaneIPCNotificationTests, PostsReachAnotherConnectionAsSessionBusSignals) {
    testing::TemporaryDirectory directory;
    testing::PrivateSessionBus bus(directory.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    DBusNotificationCenter center(bus.address());
    // The directory is never created here; the path serves only as an identifying string.
    const std::string storage = (directory.path() / "Library").string();
    MorvaneIPCNotification::postLibraryDidChange(storage + "/./", 777, std::string("Cursor"), scriptID,
                                                 std::string("updatedScript"), snapshotID, center);
    MorvaneIPCNotification::postMCPActivityDidChange(storage, center);
    MorvaneIPCNotification::postSelectScript(scriptID, storage + "/", center);

    const std::vector<testing::PrivateSessionBus::Signal>& received = bus.waitForSignals(3, 5s);
    ASSERT_EQ(received.size(), 3u);
    const std::vector<std::pair<std::string, NotificationUserInfo>> expected = {
        {"libraryDidChange",
         {{"storagePath", storage},
          {"sourcePID", std::int32_t(777)},
          {"clientName", std::string("Cursor")},
          {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")},
          {"action", std::string("updatedScript")},
          {"snapshotID", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")}}},
        {"mcpActivityDidChange",
         {{"storagePath", storage}, {"sourcePID", static_cast<std::int32_t>(::getpid())}}},
        {"selectScriptRequest",
         {{"storagePath", storage}, {"scriptID", std::string("3F2A9C1B-0000-4000-8000-00000000000A")}}},
    };
    // Signals are matched by position, so this also requires them to arrive in the order they were
    // posted.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first);
        // The D-Bus object path is the same for all three signals; the storage path travels
        // separately as the notification's object.
        EXPECT_EQ(received[index].path, "/com/local/morvane");
        EXPECT_EQ(received[index].interface, "com.local.morvane");
        EXPECT_EQ(received[index].member, expected[index].first);
        EXPECT_EQ(received[index].object, storage);
        EXPECT_EQ(received[index].userInfo, expected[index].second);
    }
}

TEST(MorvaneIPCNotificationTests, PostWithoutAReachableBusReturnsPromptly) {
    testing::TemporaryDirectory directory;
    // Well-formed address, but no socket exists at that path, so connecting fails.
    DBusNotificationCenter center("unix:path=" + (directory.path() / "no-bus-here").string());
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 3; ++attempt) {
        MorvaneIPCNotification::postMCPActivityDidChange(directory.path(), center);
    }
    // The limit covers all three posts together, so a wait on every failed attempt would add up
    // against it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// One center posted to from many threads at once, from its first post (which opens the connection)
// on: every post arrives.
TEST(MorvaneIPCNotificationTests, PostsFromManyThreadsAtOnceAllArrive) {
    testing::TemporaryDirectory directory;
    testing::PrivateSessionBus bus(directory.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    DBusNotificationCenter center(bus.address());

    constexpr int threadCount = 4;
    constexpr int postsPerThread = 25;
    std::vector<std::string> posted;
    for (int t = 0; t < threadCount; ++t) {
        // Filled thread by thread, so thread t owns the 25 entries from t * 25: for t = 2 and i =
        // 3 the index is 53, holding "/library-2-3". Each name is unique, which lets a lost or
        // repeated post be told apart.
        for (int i = 0; i < postsPerThread; ++i) {
            posted.push_back("/library-" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    // Holds every thread until all four are running, so that their first posts compete to open the
    // connection.
    std::latch start(threadCount);
    {
        // The inner scope makes the jthread destructors join before anything below runs. The
        // threads read posted by reference, so it must not be sorted until they have finished.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is captured by value because the loop changes it while earlier threads are still
            // running.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < postsPerThread; ++i) {
                    MorvaneIPCNotification::postMCPActivityDidChange(posted[t * postsPerThread + i], center);
                }
            });
        }
    }

    std::vector<std::string> received;
    for (const testing::PrivateSessionBus::Signal& signal : bus.waitForSignals(posted.size(), 10s)) {
        EXPECT_EQ(signal.member, "mcpActivityDidChange");
        received.push_back(signal.object);
    }
    // Arrival order between threads is not fixed, so both lists are sorted before they are
    // compared; duplicates and losses still show up as differences.
    std::sort(received.begin(), received.end());
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(received, posted);
}

} // namespace
} // namespace morvane
